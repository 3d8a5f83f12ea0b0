#pragma once
// How a long operation reports to whoever runs it (the window, the CLI or a test):
// whole-number percentages and warnings that do not stop it. The libraries know no
// windows or terminals; these two callbacks are all they say on the way.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

// Whole percentages; values above 100 may occur (more work than announced) and show as a full bar.
using ProgressFn = std::function<void(int percent)>;

// A warning with a fixed title and a one-line text; the operation goes on after it returns.
// The text may name files; the receiver escapes what it shows.
using WarningFn = std::function<void(const std::string& title, const std::string& text)>;

// Something of the result that did not come out whole (a file cut short, an entry that
// could not be written), named by its path with the reason; the operation goes on. A
// front end gathers these into one report, since a damaged input may name thousands.
using IncompleteFn = std::function<void(const std::string& path, const std::string& reason)>;

// done / total x 100, in floating point in that order, rounded to nearest with halves
// to even (12.5 gives 12, 37.5 gives 38). A total of 0 reports 100: nothing is left to do.
inline int Percent(std::uint64_t done, std::uint64_t total) noexcept {
  if (total == 0) return 100;
  double percent = std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  return percent >= 1e9 ? 1000000000 : static_cast<int>(percent);
}

inline void ReportProgress(const ProgressFn& progress, std::uint64_t done, std::uint64_t total) {
  if (progress) progress(Percent(done, total));
}

}  // namespace corvane
