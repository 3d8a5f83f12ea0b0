/*
 * Checks how a CRAMFS file system is recognised in an image, whether the image is a file of its
 * own or a range inside a larger one. Small byte arrays are built with the magic number at a
 * chosen place, written out and read back through a file handle. The sizes sit on either side of
 * the shortest superblock that counts.
 */
#include "sbf/file_system.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace corvane::sbf {
namespace {

using test::Bytes;
using test::TempDir;

// The magic number of a little-endian CRAMFS superblock as it lies in the file.
const Bytes kMagic = {0x45, 0x3D, 0xCD, 0x28};
// The least that must follow from the magic number on: 76 bytes pass and 75 do not.
constexpr std::size_t kSuperblock = 76;

// n bytes of filler with `word` at `at`.
Bytes With(std::size_t n, std::size_t at, const Bytes& word, std::uint8_t fill = 0x11) {
  // Bytes of the word that would fall behind n are dropped, so an array too short for it is still
  // valid.
  Bytes b(n, fill);
  for (std::size_t k = 0; k < word.size() && at + k < n; ++k) b[at + k] = word[k];
  return b;
}

// Builds the prefixed form: `first` at offset 0 and `atBase` at 4096. Only the second is clipped
// to n, so n must be at least the length of `first`.
Bytes Prefixed(std::size_t n, const Bytes& first, const Bytes& atBase) {
  Bytes b = With(n, 4096, atBase);
  for (std::size_t k = 0; k < first.size(); ++k) b[k] = first[k];
  return b;
}

TEST(HoldsCramfs, ASuperblockAtTheStartOrBehindThePrefixWhollyInsideTheImage) {
  const Bytes ff = {0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    Bytes image;
    bool holds;
  } cases[] = {
      {"empty", {}, false},
      {"the magic number at the start", With(kSuperblock, 0, kMagic), true},
      {"a superblock cut short", With(kSuperblock - 1, 0, kMagic), false},
      {"big-endian", With(kSuperblock, 0, {0x28, 0xCD, 0x3D, 0x45}), false},
      {"no magic number", With(5000, 0, {0x12, 0x34, 0x56, 0x78}), false},
      {"behind the prefix", Prefixed(4096 + kSuperblock, ff, kMagic), true},
      {"behind the prefix, cut short", Prefixed(4096 + kSuperblock - 1, ff, kMagic), false},
      {"behind a prefix without the marker", Prefixed(4096 + kSuperblock, {0x12, 0x34, 0x56, 0x78}, kMagic), false},
      {"the marker and the magic number at the start", Prefixed(4096 + kSuperblock, ff, {}), false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::WriteAll(dir / "image", c.image);
    platform::File file = platform::File::OpenRead(dir / "image");
    // The range is offset and length, here the whole file.
    EXPECT_EQ(HoldsCramfs(file, {0, c.image.size()}), c.holds) << c.name;
  }
}

// An image inside another file (a block of an SBF file): only its own bytes count, and
// only those the file holds.
TEST(HoldsCramfs, AnImageInsideAFileIsReadWithinItsRange) {
  TempDir dir;
  Bytes file(2000, 0x22);
  // Puts the magic number at 1000, well away from the file's start, so that a reader ignoring the
  // range's offset would miss it.
  for (std::size_t k = 0; k < 4; ++k) file[1000 + k] = kMagic[k];
  test::WriteAll(dir / "f", file);
  platform::File f = platform::File::OpenRead(dir / "f");
  EXPECT_TRUE(HoldsCramfs(f, {1000, kSuperblock}));
  EXPECT_FALSE(HoldsCramfs(f, {1000, kSuperblock - 1})) << "the superblock runs past the image";
  EXPECT_FALSE(HoldsCramfs(f, {996, 200})) << "the magic number is not at the image's start";
  EXPECT_FALSE(HoldsCramfs(f, {1950, 100})) << "the image runs past the file's end";
  // Keeps 50 bytes from offset 1000 on, fewer than the 76 needed, although the range claims 500.
  test::WriteAll(dir / "cut", Bytes(file.begin(), file.begin() + 1050));
  platform::File cut = platform::File::OpenRead(dir / "cut");
  EXPECT_FALSE(HoldsCramfs(cut, {1000, 500})) << "the file ends inside the superblock";
}

}  // namespace
}  // namespace corvane::sbf
