/*
 * Checks how the load ranges of descriptors are compared. CgAt and RdlAt build descriptors from a
 * start and a byte count; a table of chosen pairs settles the edge cases, and a seeded random run
 * then holds FindOverlaps against a plain search of all pairs. That search asks RangesOverlap, so
 * the second test relies on the first having shown RangesOverlap to be right.
 */
#include "sbf/load_ranges.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace corvane::sbf {
namespace {

TCGDescriptor CgAt(std::uint8_t cg, std::uint32_t start, std::uint64_t size) {
  TCGDescriptor d{};
  d.CGNumber = cg;
  d.RDLNumber = kNoRdlNumber;
  d.StartAddr = start;
  // EndAddr is the last byte, not one past it, and the cast keeps the low 32 bits. Start FFFFF000
  // with size 0x2000 ends at 00000FFF, and size 0 ends one below the start, which is how an empty
  // image is written.
  d.EndAddr = static_cast<std::uint32_t>(start + size - 1);
  return d;
}

TCGDescriptor RdlAt(std::uint8_t rdl, std::uint32_t start, std::uint64_t size) {
  TCGDescriptor d = CgAt(kRdlCGNumber, start, size);
  d.RDLNumber = rdl;
  return d;
}

TEST(LoadRanges, OverlapAndWrap) {
  struct Case {
    const char* name;
    TCGDescriptor a, b;
    bool overlap;
  } cases[] = {
      {"CG5 grown over CG6", CgAt(5, 0x00100000, 0x20000), CgAt(6, 0x00110000, 0x10000), true},
      {"one start address", CgAt(5, 0x00100000, 16), CgAt(6, 0x00100000, 16), true},
      {"one inside the other", CgAt(5, 0x00100000, 0x1000), CgAt(6, 0x00100800, 16), true},
      {"last byte on first byte", CgAt(5, 0x00100000, 0x1001), CgAt(6, 0x00101000, 16), true},
      {"side by side", CgAt(5, 0x00100000, 0x1000), CgAt(6, 0x00101000, 16), false},
      {"an empty image at the same start", CgAt(5, 0x00100000, 0), CgAt(6, 0x00100000, 16), false},
      {"an empty image inside another", CgAt(5, 0x00100800, 0), CgAt(6, 0x00100000, 0x1000), false},
      {"two empty images", CgAt(5, 0x00100000, 0), CgAt(6, 0x00100000, 0), false},
      {"a code group and an RDL entry", CgAt(5, 0x00020000, 64), RdlAt(1, 0x00020000, 64), false},
      {"two RDL entries", RdlAt(1, 0x00020000, 64), RdlAt(2, 0x00020020, 64), true},
      {"a wrapping range over address 0", CgAt(5, 0xFFFFF000, 0x2000), CgAt(6, 0x00000000, 16), true},
      {"a wrapping range over the top", CgAt(5, 0xFFFFF000, 0x2000), CgAt(6, 0xFFFFFFF0, 16), true},
      {"a wrapping range beside its end", CgAt(5, 0xFFFFF000, 0x2000), CgAt(6, 0x00001000, 16), false},
      {"up to FFFFFFFF and from 0", CgAt(5, 0xFFFFF000, 0x1000), CgAt(6, 0x00000000, 16), false},
  };
  // Overlap must not depend on the order of the two, so each pair is asked both ways, and
  // FindOverlaps must agree on a table of just those two.
  for (const Case& c : cases) {
    EXPECT_EQ(RangesOverlap(c.a, c.b), c.overlap) << c.name;
    EXPECT_EQ(RangesOverlap(c.b, c.a), c.overlap) << c.name;
    const TCGDescriptor both[] = {c.a, c.b};
    EXPECT_EQ(FindOverlaps(both).size(), c.overlap ? 1u : 0u) << c.name;
  }
  EXPECT_TRUE(RangeWraps(CgAt(5, 0xFFFFF000, 0x2000)));
  EXPECT_FALSE(RangeWraps(CgAt(5, 0xFFFFF000, 0x1000)));  // ends at FFFFFFFF
  EXPECT_FALSE(RangeWraps(CgAt(5, 0x00000000, 0)));       // empty: EndAddr FFFFFFFF
  // EndAddr 000FFFFF lies below the start here too, so that alone must not count as wrapping.
  EXPECT_FALSE(RangeWraps(CgAt(5, 0x00100000, 0)));
  EXPECT_EQ(RangeText(CgAt(5, 0x00100000, 0x20000)), "00100000..0011FFFF");
}

// Against every pair compared with every other: each pair found overlaps, and each
// descriptor that overlaps any other is named in some pair, in fewer pairs than pieces.
TEST(LoadRanges, FindOverlapsNamesEveryDescriptorThatOverlaps) {
  // The fixed seed gives the same tables on each run, so a round named in a failure can be
  // repeated.
  std::mt19937 random(19);
  for (int round = 0; round < 300; ++round) {
    std::vector<TCGDescriptor> ds;
    const std::size_t n = random() % 40;
    for (std::size_t i = 0; i < n; ++i) {
      // About one start in eight lies in the top 64 KiB, where a size of up to 0x7FFF can wrap
      // past FFFFFFFF. The others crowd into the first 1 MiB so that overlaps are common.
      const std::uint32_t start = random() % 8 == 0 ? 0xFFFF0000u + random() % 0x10000 : random() % 0x100000;
      const std::uint64_t size = random() % 6 == 0 ? 0 : random() % 0x8000;
      ds.push_back(random() % 3 == 0 ? RdlAt(static_cast<std::uint8_t>(i), start, size)
                                     : CgAt(static_cast<std::uint8_t>(i), start, size));
    }
    std::set<std::size_t> overlapping;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        if (RangesOverlap(ds[i], ds[j])) overlapping.insert({i, j});
    std::set<std::size_t> named;
    std::set<std::pair<std::size_t, std::size_t>> seen;
    const std::vector<RangeOverlap> pairs = FindOverlaps(ds);
    for (const RangeOverlap& p : pairs) {
      // With the smaller index first, a pair cannot get past the check for repeats by being turned
      // round.
      ASSERT_LT(p.first, p.second);
      EXPECT_TRUE(RangesOverlap(ds[p.first], ds[p.second])) << round;
      EXPECT_TRUE(seen.insert({p.first, p.second}).second) << "a pair twice, round " << round;
      named.insert({p.first, p.second});
    }
    // The descriptors named are compared, not the pairs: of three ranges that all overlap, two
    // pairs already name all three.
    EXPECT_EQ(named, overlapping) << round;
    // Keeps the result in proportion to the table: 39 descriptors can form 741 pairs, but at most
    // 78 may come back.
    EXPECT_LE(pairs.size(), 2 * n) << round;
  }
}

}  // namespace
}  // namespace corvane::sbf
