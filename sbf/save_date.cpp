/*
 * Chooses the clock that dates a save: the local one, or one frozen at the moment
 * SOURCE_DATE_EPOCH names. Text is checked digit by digit before UtcDateTime turns it into
 * calendar fields.
 */
#include "sbf/save_date.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/escape.h"

namespace corvane::sbf {

platform::LocalDateTime UtcDateTime(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds moment{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{moment - day};
  // c_encoding counts Sunday as 0, so Sunday becomes 1 here; second 0, a Thursday, gives 5.
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(weekday{day}.c_encoding()) + 1,
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

ClockFn SaveClock(const char* sourceDateEpoch) {
  if (sourceDateEpoch == nullptr) return platform::LocalNow;
  const std::string_view text = sourceDateEpoch;
  std::int64_t seconds = 0;
  bool number = !text.empty();
  for (char c : text) {
    // Testing the limit before each multiplication keeps seconds far from overflow however long
    // the text is; the test behind the loop covers the last digit.
    if (c < '0' || c > '9' || seconds > kLatestSourceDate) {
      number = false;
      break;
    }
    seconds = seconds * 10 + (c - '0');
  }
  if (!number || seconds > kLatestSourceDate)
    throw SourceDateError("SOURCE_DATE_EPOCH is \"" + platform::EscapeForMessage(text) +
                          "\", not a whole number of seconds since 1970 from 0 to " +
                          std::to_string(kLatestSourceDate) + "; nothing was written");
  const platform::LocalDateTime moment = UtcDateTime(seconds);
  return [moment] { return moment; };
}

ClockFn SaveClock() { return SaveClock(std::getenv("SOURCE_DATE_EPOCH")); }

}  // namespace corvane::sbf
