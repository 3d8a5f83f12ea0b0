#include "sbf/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace corvane::sbf
