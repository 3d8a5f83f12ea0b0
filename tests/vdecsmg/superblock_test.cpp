// Whether an image holds a CRAMFS file system where extraction looks for one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cramfs_builder.h"
#include "platform/io_error.h"
#include "vdecsmg/cramfs_superblock.h"

namespace corvane::test {
namespace {

Bytes Head(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)); }

TEST(ImageHoldsCramfs, LooksAtTheStartOrBehindThePrefix) {
  const Bytes image = BuildCramfs(Dir("", {RegularFile("a", Bytes{'x'})}));
  Bytes bigEndian = image;
  std::swap(bigEndian[0], bigEndian[3]);
  std::swap(bigEndian[1], bigEndian[2]);
  struct Case {
    const char* what;
    Bytes bytes;
    bool holds;
  } cases[] = {
      {"an image", image, true},
      {"an image behind a prefix that starts with FFFFFFFF", WithPrefix(image, 0xFFFFFFFFu), true},
      {"the superblock alone", Head(image, 76), true},
      {"behind a prefix that starts otherwise: extraction reads the prefix", WithPrefix(image, 0x12345678u), false},
      {"a prefix with no file system behind it", WithPrefix(Pattern(200, 3), 0xFFFFFFFFu), false},
      {"a superblock cut short", Head(image, 75), false},
      {"the magic number alone", Head(image, 4), false},
      {"a big-endian file system", bigEndian, false},
      {"random bytes", Pattern(8192, 5), false},
      {"an empty file", Bytes{}, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteAll(dir / "CG37_0x00800000.smg", c.bytes);
    EXPECT_EQ(vdecsmg::ImageHoldsCramfs(dir / "CG37_0x00800000.smg"), c.holds) << c.what;
  }
}

TEST(ImageHoldsCramfs, AnImageThatCannotBeReadIsAnError) {
  TempDir dir;
  EXPECT_THROW(vdecsmg::ImageHoldsCramfs(dir / "missing.smg"), platform::IoError);
  EXPECT_THROW(vdecsmg::ImageHoldsCramfs(dir.path()), platform::IoError);
}

TEST(ImageHoldsCramfs, NoCramfsText) {
  EXPECT_EQ(vdecsmg::NoCramfsText("CG37"), "CG37's image holds no CRAMFS file system");
  EXPECT_EQ(vdecsmg::NoCramfsText("RDL1"), "RDL1's image holds no CRAMFS file system");
}

}  // namespace
}  // namespace corvane::test
