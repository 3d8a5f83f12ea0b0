#pragma once
// Opening a CRAMFS image: where its file system starts (at the start of the image, or
// behind the 4096-byte prefix when the first word says so), its superblock, and whether
// corvane reads it. Extraction, the listing, the comparison and the commands that ask
// whether a row holds a file system all take an image through OpenCramfs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::vdecsmg {

struct OpenedCramfs {
  std::uint64_t base = 0;       // where the file system starts in the file: start, or start + 4096 behind a prefix
  CramfsSuperblock superblock;  // as read; meaningless when refusal says the image ends before it
  std::optional<CramfsRefusal> refusal;  // none: a little-endian file system whose layout corvane reads
  // A CRAMFS magic number, in either byte order, where the superblock was looked for, even
  // when the image ends before the rest of the superblock.
  bool magicFound = false;

  bool Readable() const noexcept { return !refusal; }
  // Whether it holds a CRAMFS superblock, readable or not.
  bool HoldsCramfs() const noexcept { return !refusal || !refusal->HoldsNone(); }
  // Whether it is a CRAMFS image at all, one corvane cannot read included (big-endian, cut
  // short inside its superblock): what tells an image from an SBF file.
  bool IsCramfsImage() const noexcept { return HoldsCramfs() || magicFound; }
};

// Opens the image that starts at `start` in the open file and ends at `end` (the file's
// end by default). The marker test is made once: whatever lies at 4096 behind FFFFFFFF is
// then taken as the superblock. The refusal is the first of: the image ends before the
// 76-byte superblock, a big-endian magic number, no magic number, a flag asking for a
// layout corvane does not read, flags it does not know. Throws platform::IoError only.
OpenedCramfs OpenCramfs(platform::File& file, std::uint64_t start = 0, std::uint64_t end = UINT64_MAX);

// Whether `image` holds a CRAMFS file system where extraction looks for one (its flags
// aside). Throws platform::IoError when the image cannot be read (or is no regular file).
bool ImageHoldsCramfs(const std::filesystem::path& image);

// What the commands say of an image that holds none: "CG37's image holds no CRAMFS file system".
std::string NoCramfsText(std::string_view caption);

// Throws NoCramfsError, worded NoCramfsText(caption) followed by `detail`, unless `image`
// holds a CRAMFS file system (as ImageHoldsCramfs).
void RequireCramfsImage(const std::filesystem::path& image, std::string_view caption, std::string_view detail = {});

// A refusal for flags (UnreadLayout, UnknownFlags) of the image `name`, as every command
// words it: "The file NAME asks for extended block pointers (superblock flag 0x800), ...".
std::string FlagRefusalText(const CramfsRefusal& refusal, const std::filesystem::path& name);

// Why the image file `name` cannot be read, whatever the refusal: "The file NAME holds a
// big-endian CRAMFS file system at offset 0; only little-endian ones are read.".
std::string RefusalText(const CramfsRefusal& refusal, const std::filesystem::path& name);

}  // namespace corvane::vdecsmg
