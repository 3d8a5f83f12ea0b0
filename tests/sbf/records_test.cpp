/*
 * Pins the byte layout of the SBF records by comparing them with literal bytes. Descriptors hold
 * their numbers in little-endian order, while block headers and trailers hold theirs in big-endian
 * order, and the block sum links a header, its image and its trailer.
 */
#include <gtest/gtest.h>

#include "sbf/records.h"
#include "sbf_fixture.h"

namespace corvane::sbf {
namespace {

using test::Bytes;

TEST(SwapBytes32, ReversesTheFourBytes) {
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapBytes32(0x00000010u), 0x10000000u);
  EXPECT_EQ(SwapBytes32(SwapBytes32(0xDEADBEEFu)), 0xDEADBEEFu);
}

TEST(Records, DescriptorFieldsSitAtTheirOffsetsInLittleEndian) {
  Bytes raw(32);
  // Every byte gets a different value, so a wrong offset or byte order shows: StartAddr, at offset
  // 4, covers 05 06 07 08 and must read 0x08070605.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i + 1);
  TCGDescriptor d = TCGDescriptor::FromBytes(raw.data());
  EXPECT_EQ(d.Tag, 1);
  EXPECT_EQ(d.CGNumber, 2);
  EXPECT_EQ(d.RDLNumber, 3);
  EXPECT_EQ(d.Class, 4);
  EXPECT_EQ(static_cast<std::uint32_t>(d.StartAddr), 0x08070605u);
  EXPECT_EQ(static_cast<std::uint32_t>(d.EndAddr), 0x0C0B0A09u);
  EXPECT_EQ(d.ImageHeader[0], 13);
  EXPECT_EQ(d.ImageHeader[15], 28);
  EXPECT_EQ(static_cast<std::uint16_t>(d.Checksum), 0x1E1Du);
  EXPECT_EQ(static_cast<std::uint16_t>(d.Mode), 0x201Fu);
  Bytes back(32);
  d.ToBytes(back.data());
  EXPECT_EQ(back, raw);
}

TEST(Records, ImageSizeWrapsModulo2To32) {
  TCGDescriptor d{};
  d.StartAddr = 0x00100000u;
  d.EndAddr = 0x0010000Fu;
  EXPECT_EQ(d.ImageSize(), 16u);
  d.EndAddr = 0x000FFFFFu;  // empty image
  // 000FFFFF - 00100000 + 1 comes to 0 in 32-bit arithmetic.
  EXPECT_EQ(d.ImageSize(), 0u);
}

TEST(Records, BlockHeaderAndTrailerOfTheWorkedExample) {
  // 16 bytes of 0xFF at 0x00100000: 3 + 16 + 16 + 16 x 255 = 4115 = 0x1013.
  TBlockHeader h = TBlockHeader::Make(16, 0x00100000u);
  Bytes raw(17);
  // The bytes are copied straight from the object, so padding between its fields would break the
  // comparison.
  std::memcpy(raw.data(), &h, raw.size());
  EXPECT_EQ(raw, (Bytes{0x02, 0, 0, 0, 0, 0, 0x03, 0x02, 0x01, 0, 0, 0, 0x10, 0, 0x10, 0, 0}));
  std::uint64_t sum = h.SumSeed() + 16u * 255u;
  EXPECT_EQ(sum, 4115u);
  TBlockTrailer t = TBlockTrailer::Make(sum);
  Bytes trailer(12);
  std::memcpy(trailer.data(), &t, trailer.size());
  EXPECT_EQ(trailer, (Bytes{0x00, 0x00, 0x10, 0x13, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03}));
  EXPECT_EQ(static_cast<std::uint32_t>(TBlockHeader::FromBytes(raw.data()).BlockLength), 16u);
}

TEST(Records, BlockSumKeepsTheLow32Bits) {
  // The sum needs 33 bits; the 1 above bit 31 is dropped, not clamped.
  TBlockTrailer t = TBlockTrailer::Make(0x1'2345'6789ull);
  EXPECT_EQ(static_cast<std::uint32_t>(t.BlockSum), 0x23456789u);
}

}  // namespace
}  // namespace corvane::sbf
