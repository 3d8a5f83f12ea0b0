#pragma once
// Copying bytes from one open file to another without passing them through the
// program where the kernel can do it (copy_file_range), and through a buffer of the
// caller's where the file systems refuse it.

#include <cstdint>
#include <span>

#include "platform/file.h"

namespace corvane::platform {

// Copies up to n bytes, read at offset in `from`, to the current position of `to`,
// which moves on by as much. Fewer bytes only when `from` ends first; returns how many
// were copied. A failing read or write is the IoError naming its own file.
std::uint64_t CopyRange(File& from, std::uint64_t offset, std::uint64_t n, File& to, std::span<std::uint8_t> buffer);

}  // namespace corvane::platform
