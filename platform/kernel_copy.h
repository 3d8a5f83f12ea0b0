#pragma once
// Inside the platform: the part of CopyRange the system does itself.

#include <cstdint>

#include "platform/file.h"

namespace corvane::platform {

// Copies up to n bytes, read at offset in `from`, to the current position of `to` in the
// kernel where it can (copy_file_range), and returns how many it copied: 0 where it cannot
// (Windows, a pipe, two file systems that refuse it), which leaves the rest to the buffer.
std::uint64_t CopyInKernel(File& from, std::uint64_t offset, std::uint64_t n, File& to);

}  // namespace corvane::platform
