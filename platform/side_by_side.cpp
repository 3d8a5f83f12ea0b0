/*
 * Compares two file stretches block by block, reading both at the same relative offset into
 * buffers that are reused from call to call. The count of compared bytes also runs on across
 * calls, so one object can report the progress of several comparisons.
 */
#include "platform/side_by_side.h"

#include <algorithm>
#include <cstring>

namespace corvane::platform {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

}  // namespace

// Only a reference to progress is kept, so the callback must outlive this object.
SideBySide::SideBySide(std::uint64_t total, const ProgressFn& progress)
    : a_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)),
      b_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)),
      total_(total),
      progress_(progress) {}

std::optional<std::uint64_t> SideBySide::FirstDifference(File& a, std::uint64_t offsetA, std::uint64_t lengthA, File& b,
                                                         std::uint64_t offsetB, std::uint64_t lengthB) {
  const std::uint64_t common = std::min(lengthA, lengthB);
  for (std::uint64_t done = 0; done < common;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, common - done));
    // Either read may come back short, so only the bytes that both delivered are compared and the
    // next round starts after them.
    const std::size_t got = std::min(a.ReadAt(offsetA + done, a_.get(), n), b.ReadAt(offsetB + done, b_.get(), n));
    if (got == 0) return done;  // a file shrank while it was read
    if (std::memcmp(a_.get(), b_.get(), got) != 0)
      return done + static_cast<std::uint64_t>(std::mismatch(a_.get(), a_.get() + got, b_.get()).first - a_.get());
    done += got;
    // Bytes of both files count, so total has to be announced as the sum over both sides.
    compared_ += 2 * got;
    ReportProgress(progress_, compared_, total_);
  }
  // Stretches of 5 and 8 bytes that agree in the first 5 differ at 5.
  if (lengthA != lengthB) return common;
  return std::nullopt;
}

}  // namespace corvane::platform
