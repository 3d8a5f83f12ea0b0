#pragma once
// Which image lies in which block of an SBF file, and where the parts of a block lie.
// Splitting, info and assembly all walk the blocks by this one plan.
//
// The blocks follow the descriptor order, one for each descriptor, except code group 0:
// it owns no block, and its image opens the block of the code group 1 after it (the
// SharedBlock). Code group 0 waits for the next code group 1 wherever that stands; one
// that none follows, or whose place a later code group 0 takes, has its image nowhere,
// and a code group 1 with no code group 0 waiting owns its block alone. Only a sound pair
// (code group 1 directly behind code group 0, its range right behind code group 0's)
// makes a file that splits back into its images; assembly writes no other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sbf/byte_range.h"
#include "sbf/records.h"

namespace corvane::sbf {

struct PlannedBlock {
  std::size_t owner = 0;              // the descriptor in whose place the block lies
  std::optional<std::size_t> opener;  // code group 0, whose image opens the block
};

enum class PairFault {
  None,
  NotFollowed,  // code group 0 is not followed directly by code group 1
  Gap,          // code group 1 does not start right behind code group 0
};

// Where the parts of one block lie, from the offset of its header and the BlockLength
// it claims; nothing here knows how long the file is.
struct BlockExtent {
  std::uint64_t offset = 0;        // of the header
  std::uint64_t length = 0;        // BlockLength: the image bytes between header and trailer
  std::uint64_t openerLength = 0;  // code group 0's part at the front; 0 in a block of its own

  std::uint64_t ImageOffset() const noexcept { return offset + sizeof(TBlockHeader); }
  ByteRange OpenerImage() const noexcept { return {ImageOffset(), openerLength}; }
  ByteRange OwnerImage() const noexcept { return {ImageOffset() + openerLength, length - openerLength}; }
  std::uint64_t TrailerOffset() const noexcept { return ImageOffset() + length; }
  std::uint64_t End() const noexcept { return TrailerOffset() + sizeof(TBlockTrailer); }
};

class BlockPlan {
 public:
  explicit BlockPlan(std::span<const TCGDescriptor> descriptors);

  // In file order.
  const std::vector<PlannedBlock>& Blocks() const noexcept { return blocks_; }
  // The block that descriptor i owns; none for code group 0.
  const PlannedBlock* OwnBlock(std::size_t i) const noexcept;

  // The header fields a writer gives the block: the load addresses from the first byte
  // of its first image to the last byte of its owner's.
  std::uint32_t BlockAddress(const PlannedBlock& block) const noexcept;
  std::uint32_t BlockLength(const PlannedBlock& block) const noexcept;

  // A reader takes code group 0's part by its descriptor's size (no more than the block
  // holds); the rest of the block is its owner's.
  BlockExtent Extent(const PlannedBlock& block, std::uint64_t offset, std::uint32_t blockLength) const noexcept;

  // Whether code group 0 at descriptor i and the descriptor behind it are a sound pair;
  // None for every descriptor that is not code group 0.
  PairFault CheckPair(std::size_t i) const noexcept;

 private:
  std::vector<TCGDescriptor> descriptors_;
  std::vector<std::optional<std::size_t>> own_;  // per descriptor, the index of its block
  std::vector<PlannedBlock> blocks_;
};

}  // namespace corvane::sbf
