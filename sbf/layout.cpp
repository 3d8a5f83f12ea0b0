#include "sbf/layout.h"

#include <algorithm>
#include <cstdint>

namespace corvane::sbf {

SbfLayout ReadLayout(platform::File& sbf) {
  SbfLayout layout;
  layout.fileSize = sbf.Size();

  std::uint8_t count = 0;
  sbf.ReadAt(kCountOffset, &count, 1);
  layout.frontSize = kDescriptorTableOffset + 32u * count;
  std::uint8_t table[32 * 255];
  sbf.ReadAtZeroFilled(kDescriptorTableOffset, table, 32u * count);

  std::uint64_t block = layout.frontSize;  // where the next block header lies
  constexpr std::size_t kNone = SIZE_MAX;
  std::size_t group0 = kNone;              // a code group 0 waiting for its code group 1
  for (std::size_t i = 0; i < count; ++i) {
    SbfLayoutEntry entry;
    entry.descriptor = TCGDescriptor::FromBytes(table + 32 * i);
    const std::uint8_t cg = entry.descriptor.CGNumber;
    layout.entries.push_back(entry);
    // Code group 0 has no block of its own: its image opens code group 1's block.
    if (cg == 0) {
      group0 = i;
      continue;
    }
    std::uint8_t rawHeader[sizeof(TBlockHeader)];
    sbf.ReadAtZeroFilled(block, rawHeader, sizeof rawHeader);
    std::uint64_t length = TBlockHeader::FromBytes(rawHeader).BlockLength;
    std::uint64_t at = block + sizeof(TBlockHeader);
    if (cg == 1 && group0 != kNone) {
      SbfLayoutEntry& first = layout.entries[group0];
      const std::uint64_t share = std::min<std::uint64_t>(first.descriptor.ImageSize(), length);
      first.image = ByteRange{at, share};
      at += share;
      length -= share;
      group0 = kNone;
    }
    layout.entries[i].image = ByteRange{at, length};
    block = at + length + sizeof(TBlockTrailer);
    layout.entries[i].blockEnd = block;
  }
  layout.claimedSize = block;
  return layout;
}

}  // namespace corvane::sbf
