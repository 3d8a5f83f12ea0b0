#include "sbf/layout.h"

#include <array>
#include <cstdint>

#include "sbf/block_plan.h"

namespace corvane::sbf {

SbfLayout ReadLayout(platform::File& sbf) {
  SbfLayout layout;
  layout.fileSize = sbf.Size();

  std::uint8_t count = 0;
  sbf.ReadAt(kCountOffset, &count, 1);
  layout.frontSize = DescriptorOffset(count);
  std::array<std::uint8_t, sizeof(TCGDescriptor) * kMaxDescriptorCount> table;
  sbf.ReadAtZeroFilled(kDescriptorTableOffset, table.data(), sizeof(TCGDescriptor) * count);
  std::vector<TCGDescriptor> descriptors;
  for (std::size_t i = 0; i < count; ++i) {
    descriptors.push_back(TCGDescriptor::FromBytes(table.data() + sizeof(TCGDescriptor) * i));
    layout.entries.push_back({descriptors.back(), std::nullopt, std::nullopt, std::nullopt});
  }

  const BlockPlan plan(descriptors);
  std::uint64_t at = layout.frontSize;  // where the next block header lies
  for (const PlannedBlock& block : plan.Blocks()) {
    std::uint8_t rawHeader[sizeof(TBlockHeader)];
    sbf.ReadAtZeroFilled(at, rawHeader, sizeof rawHeader);
    const BlockExtent extent = plan.Extent(block, at, TBlockHeader::FromBytes(rawHeader).BlockLength);
    if (block.opener) layout.entries[*block.opener].image = extent.OpenerImage();
    SbfLayoutEntry& owner = layout.entries[block.owner];
    owner.image = extent.OwnerImage();
    owner.blockEnd = extent.End();
    owner.blockOffset = at;
    at = extent.End();
  }
  layout.claimedSize = at;
  return layout;
}

}  // namespace corvane::sbf
