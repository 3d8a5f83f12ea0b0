#pragma once
// Two stretches of two open files read side by side through two buffers of 1 MiB up to
// their first differing byte, so that comparing them costs no more memory whatever their
// size. Progress counts the bytes compared against a total the caller announces.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/file.h"
#include "platform/report.h"

namespace corvane::platform {

class SideBySide {
 public:
  SideBySide(std::uint64_t total, const ProgressFn& progress);

  // The first byte that differs, counted from the starts of the stretches; the length of
  // the shorter when it is the start of the longer (or a file shrank while read); none
  // when they are alike.
  std::optional<std::uint64_t> FirstDifference(File& a, std::uint64_t offsetA, std::uint64_t lengthA, File& b,
                                               std::uint64_t offsetB, std::uint64_t lengthB);

 private:
  std::unique_ptr<std::uint8_t[]> a_, b_;
  std::uint64_t total_;
  std::uint64_t compared_ = 0;
  const ProgressFn& progress_;
};

}  // namespace corvane::platform
