#include "platform/kernel_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/native.h"

namespace corvane::platform {
namespace {

// Bytes copied in the kernel, or -1 when it will not copy here. Whatever it refuses
// (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, and equally a real I/O error) is left to the
// read/write copy, which says which of the two files failed.
ssize_t KernelCopy(File& from, std::uint64_t offset, std::uint64_t n, File& to) {
  // Well below the kernel's own limit per call.
  constexpr std::uint64_t kMaxCall = std::uint64_t{1} << 30;
  for (;;) {
    auto in = static_cast<off_t>(offset);
    ssize_t done = ::copy_file_range(FileAccess::Descriptor(from), &in, FileAccess::Descriptor(to), nullptr,
                                     static_cast<std::size_t>(std::min(n, kMaxCall)), 0);
    if (done >= 0 || errno != EINTR) return done;
  }
}

}  // namespace

std::uint64_t CopyInKernel(File& from, std::uint64_t offset, std::uint64_t n, File& to) {
  std::uint64_t copied = 0;
  // The kernel copies page by page; where the two offsets fall at different places in
  // their pages (an image inside an SBF file going to the start of its own file), every
  // page it writes is put together from two, and it is slower there than a read and a
  // write through the buffer; bench/run measures both (bench_copy_out).
  constexpr std::uint64_t kPage = 4096;
  const off_t at = ::lseek(FileAccess::Descriptor(to), 0, SEEK_CUR);  // -1 for a pipe, which only the buffer can feed
  const bool kernel = n > 0 && at >= 0 && offset % kPage == static_cast<std::uint64_t>(at) % kPage;
  // A 0 from the kernel is the end of the file, or a file system that reports nothing
  // (some virtual ones do); the reads of CopyRange tell which.
  while (kernel && copied < n) {
    ssize_t done = KernelCopy(from, offset + copied, n - copied, to);
    if (done <= 0) break;
    copied += static_cast<std::uint64_t>(done);
  }
  return copied;
}

}  // namespace corvane::platform
