/*
 * Gives the current local time, with the full year and with month and weekday counted from 1
 * (Sunday is 1).
 */
#include "platform/clock.h"

#include <ctime>

namespace corvane::platform {

LocalDateTime LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_s(&tm, &now);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday + 1, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace corvane::platform
