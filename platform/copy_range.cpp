/*
 * Copies a range between open files, the kernel first and the buffer for the rest.
 */
#include "platform/copy_range.h"

#include <algorithm>

#include "platform/kernel_copy.h"

namespace corvane::platform {

std::uint64_t CopyRange(File& from, std::uint64_t offset, std::uint64_t n, File& to, std::span<std::uint8_t> buffer) {
  std::uint64_t copied = CopyInKernel(from, offset, n, to);
  // Resumes after the kernel's part; an empty buffer would read nothing and end the copy early.
  while (copied < n) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n - copied, buffer.size()));
    std::size_t got = from.ReadAt(offset + copied, buffer.data(), want);
    if (got == 0) break;
    to.Write(buffer.data(), got);
    copied += got;
  }
  return copied;
}

}  // namespace corvane::platform
