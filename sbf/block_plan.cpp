/*
 * Assigns descriptors to blocks in one pass at construction; the other methods answer from that
 * result. The plan copies the descriptors, so it does not depend on the caller's span afterwards.
 */
#include "sbf/block_plan.h"

#include <algorithm>
#include <utility>

namespace corvane::sbf {

BlockPlan::BlockPlan(std::span<const TCGDescriptor> descriptors)
    : descriptors_(descriptors.begin(), descriptors.end()), own_(descriptors.size()) {
  std::optional<std::size_t> waiting;  // the last code group 0, until a code group 1 takes it
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    const std::uint8_t cg = descriptors_[i].CGNumber;
    if (cg == 0) {
      waiting = i;
      continue;
    }
    PlannedBlock block{i, std::nullopt};
    // Taking the waiting opener also empties it, so a second code group 1 gets none. For groups 0,
    // 2, 1, descriptor 2 owns the second block, with descriptor 0 as opener.
    if (cg == 1) block.opener = std::exchange(waiting, std::nullopt);
    own_[i] = blocks_.size();
    blocks_.push_back(block);
  }
}

const PlannedBlock* BlockPlan::OwnBlock(std::size_t i) const noexcept { return own_[i] ? &blocks_[*own_[i]] : nullptr; }

std::uint32_t BlockPlan::BlockAddress(const PlannedBlock& block) const noexcept {
  return descriptors_[block.opener.value_or(block.owner)].StartAddr;
}

std::uint32_t BlockPlan::BlockLength(const PlannedBlock& block) const noexcept {
  // An opener at 0x1000..0x1FFF and an owner at 0x2000..0x2FFF give 0x2FFF - 0x1000 + 1 = 0x2000.
  return descriptors_[block.owner].EndAddr - BlockAddress(block) + 1u;
}

BlockExtent BlockPlan::Extent(const PlannedBlock& block, std::uint64_t offset,
                              std::uint32_t blockLength) const noexcept {
  // Capped at the block's length, since OwnerImage subtracts this from it and would wrap below
  // zero.
  const std::uint64_t opener =
      block.opener ? std::min<std::uint64_t>(descriptors_[*block.opener].ImageSize(), blockLength) : 0;
  return {offset, blockLength, opener};
}

PairFault BlockPlan::CheckPair(std::size_t i) const noexcept {
  if (own_[i]) return PairFault::None;
  // Directly followed by code group 1 exactly when the block behind is the one it opens.
  const PlannedBlock* next = i + 1 < descriptors_.size() ? OwnBlock(i + 1) : nullptr;
  if (next == nullptr || next->opener != i) return PairFault::NotFollowed;
  if (descriptors_[i + 1].StartAddr != descriptors_[i].EndAddr + 1u) return PairFault::Gap;
  return PairFault::None;
}

}  // namespace corvane::sbf
