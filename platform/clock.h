#pragma once
// The local date and time, as the calendar on the wall shows it.

namespace corvane::platform {

struct LocalDateTime {
  int year;
  int month;      // 1..12
  int day;        // 1..31
  int dayOfWeek;  // 1 = Sunday .. 7 = Saturday
  int hour;       // 0..23
  int minute;
  int second;
};

LocalDateTime LocalNow();

}  // namespace corvane::platform
