/*
 * Checks which moment a save stamps into its file. SaveClock turns a SOURCE_DATE_EPOCH value into
 * a UTC reading, throws on text that is not a plain number in range, and reads the local clock
 * when given null. The early tests pass it values directly; the last sets the environment variable
 * and looks at what AssembleSBF writes, or leaves alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

#include "sbf/assemble.h"
#include "sbf/save_date.h"
#include "sbf_fixture.h"
#include "support/host.h"

namespace corvane::sbf {
namespace {

// Takes one reading and formats it, so a wrong weekday or calendar field shows up in the text.
std::string DateTextOf(const ClockFn& clock) {
  const platform::LocalDateTime t = clock();
  return SBFDateText(t.year, t.month, t.day, t.dayOfWeek, t.hour, t.minute, t.second);
}

TEST(SaveClock, SourceDateEpochIsShownInUtc) {
  const struct {
    const char* value;
    const char* text;
  } cases[] = {
      {"0", "Thu January 01 00:00:00 1970"},          {"1700000000", "Tue November 14 22:13:20 2023"},
      {"951782400", "Tue February 29 00:00:00 2000"},  // a leap day
      {"0000000059", "Thu January 01 00:00:59 1970"},  // leading zeros are still the number
      {"1709647629", "Tue March 05 14:07:09 2024"},   {"253402300799", "Fri December 31 23:59:59 9999"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTextOf(SaveClock(c.value)), c.text) << c.value;
}

TEST(SaveClock, AValueThatNamesNoMomentIsRefused) {
  // 253402300800 is one second past the last moment accepted above, the end of the year 9999; the
  // value after it does not even fit in 64 bits.
  for (const char* bad :
       {"", "abc", "-1", "+5", " 12", "12 ", "1.5", "1e9", "0x10", "253402300800", "99999999999999999999999"}) {
    try {
      // The returned clock is never read, so the refusal has to come from SaveClock itself and not
      // from the first reading.
      SaveClock(bad);
      ADD_FAILURE() << "accepted \"" << bad << "\"";
    } catch (const SourceDateError& e) {
      EXPECT_NE(std::string(e.what()).find("SOURCE_DATE_EPOCH is \"" + std::string(bad) + "\""), std::string::npos)
          << e.what();
    }
  }
}

// Its reading lies between two readings of the local clock taken around it.
TEST(SaveClock, WithoutSourceDateEpochTheLocalClock) {
  // Tuples compare from the left, so the fields must run from year down to second. Readings within
  // one second are equal, which the checks below allow.
  const auto fields = [](const platform::LocalDateTime& t) {
    return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
  };
  const ClockFn clock = SaveClock(nullptr);
  const platform::LocalDateTime before = platform::LocalNow();
  const platform::LocalDateTime read = clock();
  const platform::LocalDateTime after = platform::LocalNow();
  EXPECT_LE(fields(before), fields(read));
  EXPECT_LE(fields(read), fields(after));
}

// Sets SOURCE_DATE_EPOCH for one test and puts back what was there.
class SourceDateEpoch {
 public:
  explicit SourceDateEpoch(const char* value) {
    // The text is copied before the variable changes, since the pointer from getenv may not
    // outlive that change. An unset variable leaves old_ empty, and the destructor then passes
    // null.
    if (const char* old = std::getenv("SOURCE_DATE_EPOCH")) old_ = old;
    test::SetEnvironment("SOURCE_DATE_EPOCH", value);
  }
  ~SourceDateEpoch() { test::SetEnvironment("SOURCE_DATE_EPOCH", old_ ? old_->c_str() : nullptr); }

 private:
  std::optional<std::string> old_;
};

// What the window's save does: AssembleSBF without a clock of its own.
TEST(SaveClock, ASaveWithoutAClockFollowsTheEnvironment) {
  test::TempDir dir;
  CodeGroupTable table;
  {
    SourceDateEpoch set("1709647629");
    AssembleSBF(table, dir / "a.sbf", nullptr);
    const test::Bytes file = test::ReadAll(dir / "a.sbf");
    // The date text is 26 characters long and starts at offset 320 of the file.
    EXPECT_EQ(std::string(file.begin() + 320, file.begin() + 346), "Tue March 05 14:07:09 2024");
  }
  // A file with known bytes shows that a refused save does not touch an existing target; new.sbf
  // below shows that it does not create one either.
  test::WriteAll(dir / "old.sbf", test::Bytes{1, 2, 3});
  SourceDateEpoch bad("yesterday");
  EXPECT_THROW(AssembleSBF(table, dir / "old.sbf", nullptr), SourceDateError);
  EXPECT_THROW(AssembleSBF(table, dir / "new.sbf", nullptr), SourceDateError);
  EXPECT_EQ(test::ReadAll(dir / "old.sbf"), (test::Bytes{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(dir / "new.sbf"));
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);  // a.sbf and old.sbf: no temporary left behind
}

}  // namespace
}  // namespace corvane::sbf
