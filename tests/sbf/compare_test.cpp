#include "sbf/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sbf_fixture.h"

namespace corvane::sbf {
namespace {

using test::Bytes;
using test::Cg;
using test::Pattern;
using test::TempDir;

Bytes WithTail(Bytes file, std::size_t n, std::uint8_t seed) {
  const Bytes tail = Pattern(n, seed);
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// Progress counts every byte the comparison reads side by side: the images of the rows in
// both files and the bytes behind the last block that both files have. It never passes 100,
// and it reaches 100 when two files are alike to their ends.
TEST(CompareProgress, StaysWithinItsTotal) {
  const Bytes plain =
      test::WellFormedSbf({Cg(5, 0x100000, 100), Cg(6, 0x200000, 3000)}, {Pattern(100, 1), Pattern(3000, 2)});
  struct Case {
    const char* name;
    Bytes a, b;
    bool alike;
  } cases[] = {
      {"alike, nothing behind the last block", plain, plain, true},
      {"alike, 5000 bytes behind the last block", WithTail(plain, 5000, 3), WithTail(plain, 5000, 3), true},
      {"more bytes behind the last block in B", WithTail(plain, 10, 3), WithTail(plain, 3 << 20, 3), false},
      {"other bytes behind the last block", WithTail(plain, 3 << 20, 3), WithTail(plain, 3 << 20, 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::WriteAll(dir / "a.sbf", c.a);
    test::WriteAll(dir / "b.sbf", c.b);
    std::vector<int> seen;
    const SbfComparison result =
        CompareSBF(dir / "a.sbf", dir / "b.sbf", [&seen](int percent) { seen.push_back(percent); });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0);
    EXPECT_LE(seen.back(), 100);
    if (c.alike) {
      EXPECT_EQ(seen.back(), 100);
    }
    EXPECT_EQ(result.trailing.empty(), c.alike);
  }
}

// A file of code groups in the order given, each with an image of its own.
Bytes InOrder(const std::vector<std::uint8_t>& groups) {
  std::vector<test::DescriptorFields> rows;
  std::vector<Bytes> images;
  for (std::uint8_t cg : groups) {
    rows.push_back(Cg(cg, 0x100000u * cg, 64));
    images.push_back(Pattern(64, cg));
  }
  return test::WellFormedSbf(rows, images);
}

// The rows named moved are the fewest whose moves explain B's order: those outside a
// longest common subsequence of the two orders, never a neighbour of the row that moved.
TEST(CompareRowOrder, NamesTheRowsThatMoved) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> a, b;
    std::vector<std::string> moved;  // "CG5: moved: row 0 in A, row 3 in B"
  } cases[] = {
      {"the same order", {5, 6, 7}, {5, 6, 7}, {}},
      {"one row to the end", {5, 6, 7, 8}, {6, 7, 8, 5}, {"CG5: moved: row 0 in A, row 3 in B"}},
      {"one row to the front", {5, 6, 7, 8}, {8, 5, 6, 7}, {"CG8: moved: row 3 in A, row 0 in B"}},
      {"one row into the middle", {5, 6, 7, 8, 9}, {5, 8, 6, 7, 9}, {"CG8: moved: row 3 in A, row 1 in B"}},
      {"reversed: all but one moved",
       {5, 6, 7},
       {7, 6, 5},
       {"CG5: moved: row 0 in A, row 2 in B", "CG6: moved: row 1 in A, row 1 in B"}},
      {"rows only in one file move nothing", {5, 6, 7, 8}, {6, 9, 7, 8}, {}},
      {"a row moved past rows only in B", {5, 6, 7}, {6, 9, 7, 10, 5}, {"CG5: moved: row 0 in A, row 4 in B"}},
      // Twin captions pair in their order: the k-th CG5 with the k-th, so only CG6 moved.
      {"twin captions", {5, 5, 6}, {6, 5, 5}, {"CG6: moved: row 2 in A, row 0 in B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::WriteAll(dir / "a.sbf", InOrder(c.a));
    test::WriteAll(dir / "b.sbf", InOrder(c.b));
    const SbfComparison result = CompareSBF(dir / "a.sbf", dir / "b.sbf");
    std::vector<std::string> moved;
    for (const SbfRowComparison& row : result.rows)
      for (const SbfDifference& d : row.differences)
        if (d.kind == SbfDifference::Kind::Moved) moved.push_back(d.text);
    EXPECT_EQ(moved, c.moved);
  }
}

}  // namespace
}  // namespace corvane::sbf
