/*
 * Checks BufferByteSum and FileByteSum against sums that are known or computed by a plain loop.
 * The buffer sum is compared as a 64-bit value, the file sum modulo 2^32.
 */
#include <gtest/gtest.h>

#include "platform/io_error.h"
#include "sbf/byte_sum.h"
#include "support/temp_dir.h"

namespace corvane::sbf {
namespace {

using test::Bytes;

std::uint64_t NaiveSum(const std::uint8_t* p, std::size_t n) {
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s += p[i];
  return s;
}

// The lengths sit on and beside 16, 64 and 4096, where a sum taken in chunks would go wrong, and
// the offsets start it at unaligned addresses. The largest end, 15 + 69000, stays within the 70000
// bytes.
TEST(BufferByteSum, MatchesAPlainLoopForEveryLengthAndAlignment) {
  Bytes data = test::Pattern(70000, 7);
  for (std::size_t offset : {0u, 1u, 3u, 15u}) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 4095u, 4096u, 4097u, 65536u, 69000u}) {
      EXPECT_EQ(BufferByteSum(data.data() + offset, n), NaiveSum(data.data() + offset, n))
          << "offset " << offset << " length " << n;
    }
  }
}

TEST(BufferByteSum, AllOnesOfAMebibyteDoesNotOverflowALane) {
  Bytes ff(1 << 20, 0xFF);
  EXPECT_EQ(BufferByteSum(ff.data(), ff.size()), 255ull << 20);
}

// 257 bytes of 0xFF sum to 65535, the most that 16 bits hold, and 258 pass it.
TEST(FileByteSum, SumsEveryByteModulo2To32) {
  test::TempDir dir;
  struct Case {
    std::size_t size;
    std::uint32_t sum;
  } cases[] = {
      {0, 0},
      {257, 65535},
      {258, 65790},
      {4095, 255u * 4095u},  // the buffer follows the file's size between one page and 1 MiB
      {4097, 255u * 4097u},
      {1048576, 255u * 1048576u},
      {1048577, 255u * 1048577u},
  };
  for (const auto& c : cases) {
    test::WriteAll(dir / "f", Bytes(c.size, 0xFF));
    EXPECT_EQ(FileByteSum(dir / "f"), c.sum) << c.size;
  }
  // 16843010 bytes of 0xFF sum past 2^32.
  test::WriteAll(dir / "f", Bytes(16843010, 0xFF));
  // The full sum is 4294967550 = 2^32 + 254, so 254 is expected.
  EXPECT_EQ(FileByteSum(dir / "f"), static_cast<std::uint32_t>(16843010ull * 255u));
}

TEST(FileByteSum, MissingFileIsFileNotFound) {
  test::TempDir dir;
  try {
    FileByteSum(dir / "none");
    FAIL();
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code(), platform::kFileNotFound);
  }
}

}  // namespace
}  // namespace corvane::sbf
