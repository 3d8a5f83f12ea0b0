#pragma once
// Finding and reading the superblock of an image: at the start of the file, or behind
// the 4096-byte prefix where the first word says so.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::vdecsmg {

struct FoundSuperblock {
  std::uint64_t Base = 0;  // where the file system starts in the file: 0, or 4096 behind a prefix
  CramfsSuperblock Superblock;

  // Whether it holds the magic number of a little-endian file system.
  bool HoldsCramfs() const noexcept { return Superblock.Magic == kCramfsMagic; }
  bool HoldsBigEndianCramfs() const noexcept { return Superblock.Magic == kCramfsMagicSwapped; }
};

// The superblock of the image that starts at `start` in the open file and ends at `end`
// (the file's end by default), or none when the image ends before it does. The marker
// test is made once: whatever lies at 4096 is then taken as the superblock, magic number
// or not. Base counts from the start of the file.
std::optional<FoundSuperblock> FindSuperblock(platform::File& file, std::uint64_t start = 0,
                                              std::uint64_t end = UINT64_MAX);

// The same for `image` (open as `file`); an image that ends before the superblock does is
// a CramfsError naming it.
FoundSuperblock ReadSuperblock(platform::File& file, const std::filesystem::path& image, std::uint64_t start = 0,
                               std::uint64_t end = UINT64_MAX);

// Whether `image` holds a CRAMFS file system where extraction looks for one: the magic
// number of a little-endian superblock at the start, or at 4096 when the first word is
// FFFFFFFF. An image too short to hold a superblock there holds none. Throws
// platform::IoError when the image cannot be read (or is no regular file).
bool ImageHoldsCramfs(const std::filesystem::path& image);

// What the commands say of an image that holds none: "CG37's image holds no CRAMFS file system".
std::string NoCramfsText(std::string_view caption);

// Throws a CramfsError naming `image` unless the superblock holds the magic number of a
// little-endian file system; a big-endian one is named as such.
void RequireCramfsMagic(const FoundSuperblock& found, const std::filesystem::path& image);

// Throws a CramfsError naming `image` and the flag when the superblock has a flag that
// asks for a layout corvane does not read, or one that it does not know: such an image
// would otherwise come out as a wrong tree.
void RequireReadableFlags(const CramfsSuperblock& superblock, const std::filesystem::path& image);

}  // namespace corvane::vdecsmg
