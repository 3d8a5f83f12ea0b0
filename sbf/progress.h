#pragma once
// Progress reports: whole-number percentages; values above 100 may occur and show as a full bar.

#include <cmath>
#include <cstdint>
#include <functional>

namespace corvane::sbf {

using ProgressFn = std::function<void(int)>;

// done / total x 100, in floating point in that order, rounded to nearest with halves
// to even (12.5 gives 12). A total of 0 reports 100: there is nothing left to do.
inline int Percent(std::uint64_t done, std::uint64_t total) noexcept {
  if (total == 0) return 100;
  double percent = std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  return percent >= 1e9 ? 1000000000 : static_cast<int>(percent);
}

inline void Report(const ProgressFn& progress, std::uint64_t done, std::uint64_t total) {
  if (progress) progress(Percent(done, total));
}

}  // namespace corvane::sbf
