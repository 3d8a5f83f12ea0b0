#pragma once
// Where each descriptor's image lies in an SBF file, found the way splitting walks it:
// block after block from behind the descriptor table, as the block plan (block_plan.h)
// gives them. Only the count, the descriptors and the block headers are read; nothing
// in them is trusted, and what lies past the end of the file is simply not there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sbf/byte_range.h"
#include "sbf/records.h"

namespace corvane::sbf {

struct SbfLayoutEntry {
  TCGDescriptor descriptor{};
  // As the block claims it; may run past the end of the file. Absent for a code group 0
  // that no code group 1 follows, whose image is nowhere.
  std::optional<ByteRange> image;
  // The byte behind the block's trailer, for every entry that owns a block (all but
  // code group 0).
  std::optional<std::uint64_t> blockEnd;
  // Where the block's header lies, for the same entries.
  std::optional<std::uint64_t> blockOffset;
};

struct SbfLayout {
  std::uint64_t fileSize = 0;
  std::uint64_t frontSize = 0;          // header area, count bytes and descriptor table
  std::vector<SbfLayoutEntry> entries;  // in file order, one per descriptor the count byte gives
  std::uint64_t claimedSize = 0;        // where the descriptor table and the last block say the file ends
  // Where the first block's header lies: behind the table when a descriptor owns a block;
  // for a count of 0 with bytes behind the count, behind a table of 256 descriptors (whose
  // count byte reads 0). None where no block is to be found.
  std::optional<std::uint64_t> firstHeaderAt;
  // That header, when the file holds all of it.
  std::optional<TBlockHeader> firstHeader;

  // The part of an image that the file holds.
  ByteRange Present(const ByteRange& range) const noexcept { return range.Within(fileSize); }
};

// Reads the layout of the open file (a few small reads; no image byte).
SbfLayout ReadLayout(platform::File& sbf);

// Why a file cannot be an SBF file, and where that shows.
struct NotSbf {
  std::uint64_t offset = 0;
  std::string why;
};

// The format has no magic number; what tells an SBF file is its form up to the first
// block: the header area and count there, the whole descriptor table, and the first
// block's header in full, opening with BlockHeaderPrefix. A file with no block to look
// at passes only when nothing follows its table (770 bytes with a count of 0). A file
// that fails would split into junk; one that passes may still be damaged further on,
// which info reports. Nothing when the layout passes.
std::optional<NotSbf> CheckSbfForm(const SbfLayout& layout);

// The same for the open file, whose layout is read for it.
std::optional<NotSbf> CheckSbfForm(platform::File& file);

// "x.sbf is not an SBF file: why."
std::string NotSbfText(const std::filesystem::path& file, const NotSbf& reason);

// Throws an SbfError with NotSbfText unless the layout passes CheckSbfForm.
void RequireSbfForm(const SbfLayout& layout, const std::filesystem::path& file);

}  // namespace corvane::sbf
