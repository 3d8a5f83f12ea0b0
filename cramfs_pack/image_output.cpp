/*
 * Collects a stream in one buffer, which goes to the file each time it fills, and lets Patch reach
 * back into bytes streamed earlier, on disk or still staged. Positions count from the file
 * system's start; base_ is added only when writing. The last, partly filled buffer reaches the
 * file only through a call to Flush.
 */
#include "cramfs_pack/image_output.h"

#include <algorithm>
#include <cstring>

namespace corvane::cramfs_pack {

ImageOutput::ImageOutput(platform::File& file, std::uint64_t base, std::uint64_t start)
    : file_(file),
      base_(base),
      staging_(std::make_unique_for_overwrite<std::uint8_t[]>(kStagingSize)),
      stagedAt_(start),
      pushed_(start) {}

void ImageOutput::Append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), kStagingSize - staged_);
    std::memcpy(staging_.get() + staged_, bytes.data(), n);
    staged_ += n;
    bytes = bytes.subspan(n);
    // Flushing as soon as the buffer is full leaves room for at least one byte on the next turn,
    // so the loop always advances.
    if (staged_ == kStagingSize) Flush();
  }
}

void ImageOutput::AppendZeros(std::size_t n) {
  while (n > 0) {
    std::size_t k = std::min(n, kStagingSize - staged_);
    std::memset(staging_.get() + staged_, 0, k);
    staged_ += k;
    n -= k;
    if (staged_ == kStagingSize) Flush();
  }
}

void ImageOutput::Patch(std::uint64_t at, std::span<const std::uint8_t> bytes) {
  // The range may straddle the flushed part: with stagedAt_ at 1000, 8 bytes at 996 put 4 in the
  // file and 4 at the buffer's start. It must end by Position(), as nothing here checks that.
  if (at < stagedAt_) {
    std::size_t before = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), stagedAt_ - at));
    WriteAt(base_ + at, bytes.first(before));
    bytes = bytes.subspan(before);
    at += before;
  }
  if (!bytes.empty()) std::memcpy(staging_.get() + (at - stagedAt_), bytes.data(), bytes.size());
}

void ImageOutput::Flush() {
  WriteAt(base_ + stagedAt_, {staging_.get(), staged_});
  stagedAt_ += staged_;
  staged_ = 0;
  if (stagedAt_ - pushed_ >= kWritebackStep) {
    file_.StartWriteback(base_ + pushed_, stagedAt_ - pushed_);
    pushed_ = stagedAt_;
  }
}

void ImageOutput::WriteAt(std::uint64_t fileOffset, std::span<const std::uint8_t> bytes) {
  file_.WriteAt(fileOffset, bytes.data(), bytes.size());
}

}  // namespace corvane::cramfs_pack
