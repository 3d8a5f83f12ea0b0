#pragma once
// The date a save writes into the header: the local clock, or, for builds that must give
// the same bytes every time, the moment SOURCE_DATE_EPOCH names (seconds since 1970,
// shown in UTC), as reproducible builds agree on.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/clock.h"
#include "sbf/sbf_error.h"

namespace corvane::sbf {

using ClockFn = std::function<platform::LocalDateTime()>;

// A SOURCE_DATE_EPOCH that names no moment the header can show.
class SourceDateError : public SbfError {
 public:
  using SbfError::SbfError;
};

// The latest moment whose date text has a four-digit year: Fri December 31 23:59:59 9999.
inline constexpr std::int64_t kLatestSourceDate = 253402300799;

// The calendar date and time in UTC of seconds since 1970 (0 to kLatestSourceDate).
platform::LocalDateTime UtcDateTime(std::int64_t seconds);

// The clock a save reads: a fixed one for a value of SOURCE_DATE_EPOCH, the local clock
// when there is none (nullptr). A value that is not a whole number of seconds from 0 to
// kLatestSourceDate (empty, signed, with a space, a fraction or too large) is a
// SourceDateError, thrown before anything is read or written.
ClockFn SaveClock(const char* sourceDateEpoch);
// The same for the SOURCE_DATE_EPOCH of this process's environment.
ClockFn SaveClock();

}  // namespace corvane::sbf
