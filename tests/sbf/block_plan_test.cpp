#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sbf/block_plan.h"

namespace corvane::sbf {
namespace {

// A code-group entry (or with cg 255 an RDL entry) whose range is size bytes from start.
TCGDescriptor Entry(std::uint8_t cg, std::uint32_t start = 0, std::uint32_t size = 16) {
  TCGDescriptor d{};
  d.CGNumber = cg;
  d.RDLNumber = cg == kRdlCGNumber ? 1 : kNoRdlNumber;
  d.StartAddr = start;
  d.EndAddr = start + size - 1u;
  return d;
}

// "owner" or "opener+owner" for each block, in order.
std::string BlocksText(const BlockPlan& plan) {
  std::string text;
  for (const PlannedBlock& b : plan.Blocks()) {
    if (!text.empty()) text += ' ';
    if (b.opener) text += std::to_string(*b.opener) + '+';
    text += std::to_string(b.owner);
  }
  return text;
}

// One letter for each descriptor: '-' sound or not code group 0, 'F' not followed, 'G' gap.
std::string FaultsText(const BlockPlan& plan, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    switch (plan.CheckPair(i)) {
      case PairFault::None: text += '-'; break;
      case PairFault::NotFollowed: text += 'F'; break;
      case PairFault::Gap: text += 'G'; break;
    }
  }
  return text;
}

TEST(BlockPlan, WhichDescriptorsShareABlockAndWhetherThePairIsSound) {
  const TCGDescriptor rdl = Entry(kRdlCGNumber, 0x20000);
  struct Case {
    const char* name;
    std::vector<TCGDescriptor> descriptors;
    const char* blocks;
    const char* faults;
  } cases[] = {
      {"no descriptors", {}, "", ""},
      {"sound pair, then another group", {Entry(0, 0), Entry(1, 16), Entry(2, 0x100)}, "0+1 2", "---"},
      {"RDL entries own their blocks", {rdl, Entry(0, 0), Entry(1, 16), rdl}, "0 1+2 3", "----"},
      {"code group 1 not right behind code group 0", {Entry(0, 0), Entry(1, 0x40)}, "0+1", "G-"},
      {"code group 0 last", {Entry(5), Entry(0)}, "0", "-F"},
      {"code group 0 alone", {Entry(0)}, "", "F"},
      {"another group between 0 and 1: 0 still opens 1's block", {Entry(0), Entry(5), Entry(1)}, "1 0+2", "F--"},
      {"code group 1 without code group 0", {Entry(1), Entry(2)}, "0 1", "--"},
      {"a later code group 0 takes the earlier one's place", {Entry(0), Entry(0, 0), Entry(1, 16)}, "1+2", "F--"},
      {"code group 1 before code group 0 owns its block", {Entry(1), Entry(0, 0), Entry(1, 16)}, "0 1+2", "---"},
      {"a second code group 1 owns its block", {Entry(0, 0), Entry(1, 16), Entry(1, 32)}, "0+1 2", "---"},
  };
  for (const Case& c : cases) {
    const BlockPlan plan(c.descriptors);
    EXPECT_EQ(BlocksText(plan), c.blocks) << c.name;
    EXPECT_EQ(FaultsText(plan, c.descriptors.size()), c.faults) << c.name;
    for (std::size_t i = 0; i < c.descriptors.size(); ++i) {
      const PlannedBlock* own = plan.OwnBlock(i);
      EXPECT_EQ(own == nullptr, c.descriptors[i].CGNumber == 0) << c.name << ", descriptor " << i;
      if (own != nullptr) {
        EXPECT_EQ(own->owner, i) << c.name;
      }
    }
  }
}

TEST(BlockPlan, HeaderFieldsSpanFromTheFirstImageToTheOwnersEnd) {
  // Code group 0 at 0x100000 (256 bytes), code group 1 behind it (0x300 bytes), code group 5.
  const std::vector<TCGDescriptor> ds = {Entry(0, 0x100000, 256), Entry(1, 0x100100, 0x300),
                                         Entry(5, 0x0010A000, 5000)};
  const BlockPlan plan(ds);
  ASSERT_EQ(plan.Blocks().size(), 2u);
  EXPECT_EQ(plan.BlockAddress(plan.Blocks()[0]), 0x100000u);
  EXPECT_EQ(plan.BlockLength(plan.Blocks()[0]), 256u + 0x300u);
  EXPECT_EQ(plan.BlockAddress(plan.Blocks()[1]), 0x0010A000u);
  EXPECT_EQ(plan.BlockLength(plan.Blocks()[1]), 5000u);

  // A range that wraps past 2^32 gives the length modulo 2^32, as ImageSize does.
  const std::vector<TCGDescriptor> wrapped = {Entry(7, 0xFFFFFFF0u, 0x20)};
  const BlockPlan wraps(wrapped);
  EXPECT_EQ(wraps.BlockLength(wraps.Blocks()[0]), 0x20u);
}

TEST(BlockPlan, ExtentCutsCodeGroupZerosPartByItsDescriptor) {
  // Three groups of 256, 256 and 4096 bytes: the shared block's header at 866, its
  // images at 883 and 1139, its trailer at 1395; code group 2's header at 1407.
  const std::vector<TCGDescriptor> ds = {Entry(0, 0, 256), Entry(1, 256, 256), Entry(2, 0x10000, 4096)};
  const BlockPlan plan(ds);
  const BlockExtent shared = plan.Extent(plan.Blocks()[0], DescriptorOffset(3), 512);
  EXPECT_EQ(shared.offset, 866u);
  EXPECT_EQ(shared.OpenerImage(), (ByteRange{883, 256}));
  EXPECT_EQ(shared.OwnerImage(), (ByteRange{1139, 256}));
  EXPECT_EQ(shared.TrailerOffset(), 1395u);
  EXPECT_EQ(shared.End(), 1407u);
  const BlockExtent own = plan.Extent(plan.Blocks()[1], shared.End(), 4096);
  EXPECT_EQ(own.OpenerImage().length, 0u);
  EXPECT_EQ(own.OwnerImage(), (ByteRange{1424, 4096}));
  EXPECT_EQ(own.End(), 5532u);

  struct Case {
    std::uint32_t blockLength;
    std::uint64_t opener, owner;
  } cases[] = {
      {30, 30, 0},       // the block is smaller than code group 0 claims: all of it is code group 0's
      {256, 256, 0},     // exactly code group 0
      {1000, 256, 744},  // code group 1 gets the rest, whatever its own descriptor claims
      {0xFFFFFFFFu, 256, 0xFFFFFFFFull - 256},
  };
  for (const Case& c : cases) {
    const BlockExtent e = plan.Extent(plan.Blocks()[0], 866, c.blockLength);
    EXPECT_EQ(e.OpenerImage().length, c.opener) << c.blockLength;
    EXPECT_EQ(e.OwnerImage().length, c.owner) << c.blockLength;
    EXPECT_EQ(e.OwnerImage().offset, 883u + e.OpenerImage().length) << c.blockLength;
    EXPECT_EQ(e.End(), 866u + 17 + std::uint64_t{c.blockLength} + 12) << c.blockLength;
  }
}

}  // namespace
}  // namespace corvane::sbf
