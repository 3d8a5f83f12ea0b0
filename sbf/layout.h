#pragma once
// Where each descriptor's image lies in an SBF file, found the way splitting walks it:
// block after block from behind the descriptor table, as the block plan (block_plan.h)
// gives them. Only the count, the descriptors and the block headers are read; nothing
// in them is trusted, and what lies past the end of the file is simply not there.

#include <cstdint>
#include <optional>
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

  // The part of an image that the file holds.
  ByteRange Present(const ByteRange& range) const noexcept { return range.Within(fileSize); }
};

// Reads the layout of the open file (a few small reads; no image byte).
SbfLayout ReadLayout(platform::File& sbf);

}  // namespace corvane::sbf
