#pragma once
// Finding and reading the superblock of an image: at the start of the file, or behind
// the 4096-byte prefix where the first word says so.

#include <cstdint>
#include <filesystem>

#include "platform/file.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::vdecsmg {

struct FoundSuperblock {
  std::uint64_t Base = 0;  // where the file system starts in the file: 0, or 4096 behind a prefix
  CramfsSuperblock Superblock;
};

// The superblock of `image` (open as `file`). The marker test is made once: whatever
// lies at 4096 is then taken as the superblock, magic number or not. An image that ends
// before the superblock does is a CramfsError naming it.
FoundSuperblock ReadSuperblock(platform::File& file, const std::filesystem::path& image);

// Throws a CramfsError naming `image` unless the superblock holds the magic number of a
// little-endian file system; a big-endian one is named as such.
void RequireCramfsMagic(const FoundSuperblock& found, const std::filesystem::path& image);

}  // namespace corvane::vdecsmg
