#pragma once
// After a few reports of one kind, the rest of that kind are only counted, so that a
// crafted image cannot bury its reader under millions of identical lines (a list of
// 16 MiB of zero bytes holds 1.4 million entries without a name), nor fill the memory
// with them. One line at the end says how many more there were.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::vdecsmg {

class ReportLimit {
 public:
  static constexpr std::uint64_t kShown = 5;

  // Whether a report of this kind is to be shown; counts it either way.
  bool Admit(const std::string& kind) {
    for (auto& [known, count] : counts_)
      if (known == kind) return ++count <= kShown;
    counts_.emplace_back(kind, 1);
    return true;
  }

  // Calls left(kind, count) for each kind with reports left out, in the order first seen.
  template <typename Fn>
  void ForEachLeftOut(Fn&& left) const {
    for (const auto& [kind, count] : counts_)
      if (count > kShown) left(kind, count - kShown);
  }

  static std::string MoreLikeIt(std::uint64_t count) { return "... and " + std::to_string(count) + " more like it"; }

 private:
  std::vector<std::pair<std::string, std::uint64_t>> counts_;  // kinds are few
};

}  // namespace corvane::vdecsmg
