// Which images hold a CRAMFS file system that corvane reads: the magic number where
// extraction looks for it, and superblock flags that ask for nothing it cannot read.
// Every command that refuses an image refuses it with one error type, for one reason.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/cramfs_listing.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The flags the Linux kernel defines are known; one that asks for a layout corvane does
// not read, and one it does not know, stop extraction and listing before anything is
// written, naming the flag.
TEST(SuperblockFlags, KnownFlagsAreReadAndOthersRefusedByName) {
  struct Case {
    std::uint32_t flags;
    std::string error;  // empty: read
  } cases[] = {
      {0x0, ""},
      {0x1 | 0x2, ""},  // version 2, sorted directories
      {0x100, ""},      // holes
      {0x200, ""},      // wrong signature
      {0x400, ""},      // shifted root offset
      {0x1 | 0x2 | 0x100 | 0x200 | 0x400, ""},
      {0x800, "asks for extended block pointers (superblock flag 0x800), a layout corvane does not read."},
      {0x3 | 0x800, "asks for extended block pointers (superblock flag 0x800)"},
      {0x4, "has superblock flag 0x4, which corvane does not know: it may ask for a layout corvane cannot read."},
      {0x80, "has superblock flag 0x80, which"},
      {0x1000 | 0x80000000, "has superblock flags 0x1000, 0x80000000, which corvane does not know"},
  };
  const Bytes plain = BuildCramfs(Dir("", {RegularFile("f", Text("content"))}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    TempDir dir;
    WriteAll(dir / "cg.smg", WithFlags(plain, c.flags));
    std::string extractError, listError;
    try {
      ExtractRecording(dir / "cg.smg", 4, 1);
    } catch (const vdecsmg::CramfsError& e) {
      extractError = e.what();
    }
    try {
      vdecsmg::ListCramfsImage(dir / "cg.smg");
    } catch (const vdecsmg::CramfsError& e) {
      listError = e.what();
    }
    if (c.error.empty()) {
      EXPECT_EQ(extractError, "");
      EXPECT_EQ(listError, "");
      EXPECT_EQ(ReadAll(dir / "rootCG4" / "f"), Text("content"));
      continue;
    }
    const std::string start = "The file " + (dir / "cg.smg").string() + " ";
    for (const std::string& error : {extractError, listError}) {
      EXPECT_EQ(error.rfind(start, 0), 0u) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(dir / "rootCG4"));
  }
}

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

// Extraction refuses what ImageHoldsCramfs says holds none, naming the code group,
// before anything is written.
TEST(ImageHoldsCramfs, ExtractionOfAnImageThatHoldsNoneWritesNothing) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;  // %: the image's path
  } cases[] = {
      {"random bytes", Pattern(5000, 3),
       "CG37's image holds no CRAMFS file system: % has no CRAMFS magic number at offset 0."},
      {"76 zero bytes", Bytes(76, 0),
       "CG37's image holds no CRAMFS file system: % has no CRAMFS magic number at offset 0."},
      {"10 bytes", Pattern(10, 4), "CG37's image holds no CRAMFS file system: % ends before the 76-byte superblock."},
      {"a prefix and 40 bytes", WithPrefix(Pattern(40, 5), 0xFFFFFFFF),
       "CG37's image holds no CRAMFS file system: % ends before the 76-byte superblock."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteAll(dir / "cg.smg", c.bytes);
    std::string expected = c.message;
    expected.replace(expected.find('%'), 1, (dir / "cg.smg").string());
    try {
      ExtractRecording(dir / "cg.smg", 37, 1);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const vdecsmg::CramfsError& e) {
      EXPECT_EQ(std::string(e.what()), expected) << c.what;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.what;
  }
}

// OpenCramfs finds the file system where it lies in a file (an image inside an SBF file
// included) or says why there is none it reads; the listing, extraction and the row
// checks refuse with that reason in a NoCramfsError.
TEST(OpenCramfs, FindsTheFileSystemOrSaysWhyItHoldsNoneItReads) {
  using Kind = vdecsmg::CramfsRefusal::Kind;
  const Bytes image = BuildCramfs(Dir("", {RegularFile("a", Bytes{'x'})}));
  Bytes bigEndian = image;
  std::swap(bigEndian[0], bigEndian[3]);
  std::swap(bigEndian[1], bigEndian[2]);
  auto Around = [](const Bytes& inner) {  // 512 bytes before the image and 300 behind it
    Bytes bytes = Pattern(512, 7);
    bytes.insert(bytes.end(), inner.begin(), inner.end());
    const Bytes tail = Pattern(300, 8);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint64_t start, length;  // the image in the file; length 0: to the file's end
    std::uint64_t base;
    std::optional<Kind> refusal;
    std::uint32_t flags;
  } cases[] = {
      {"an image", image, 0, 0, 0, {}, 0},
      {"an image behind a prefix", WithPrefix(image, 0xFFFFFFFFu), 0, 0, 4096, {}, 0},
      {"an image inside a file", Around(image), 512, image.size(), 512, {}, 0},
      {"a prefixed image inside a file", Around(WithPrefix(image, 0xFFFFFFFFu)), 512, image.size() + 4096, 4608, {}, 0},
      {"an image whose end comes before its superblock's", Around(image), 512, 75, 512, Kind::CutShort, 0},
      {"75 bytes", Head(image, 75), 0, 0, 0, Kind::CutShort, 0},
      {"a prefix and 40 bytes", WithPrefix(Head(image, 40), 0xFFFFFFFFu), 0, 0, 4096, Kind::CutShort, 0},
      {"a big-endian file system", bigEndian, 0, 0, 0, Kind::BigEndian, 0},
      {"a prefix not marked FFFFFFFF", WithPrefix(image, 0x12345678u), 0, 0, 0, Kind::NoMagic, 0},
      {"random bytes", Pattern(8192, 5), 0, 0, 0, Kind::NoMagic, 0},
      {"extended block pointers", WithFlags(image, 0x800), 0, 0, 0, Kind::UnreadLayout, 0x800},
      {"extended block pointers and an unknown flag", WithFlags(image, 0x804), 0, 0, 0, Kind::UnreadLayout, 0x800},
      {"unknown flags beside known ones", WithFlags(image, 0x1107), 0, 0, 0, Kind::UnknownFlags, 0x1004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteAll(dir / "cg.smg", c.bytes);
    platform::File file = platform::File::OpenRead(dir / "cg.smg");
    const std::uint64_t end = c.length == 0 ? c.bytes.size() : c.start + c.length;
    const vdecsmg::OpenedCramfs opened = vdecsmg::OpenCramfs(file, c.start, end);
    EXPECT_EQ(opened.base, c.base);
    ASSERT_EQ(opened.refusal.has_value(), c.refusal.has_value());
    const bool holds = !c.refusal || *c.refusal == Kind::UnreadLayout || *c.refusal == Kind::UnknownFlags;
    EXPECT_EQ(opened.HoldsCramfs(), holds);
    if (!c.refusal) {
      EXPECT_EQ(opened.superblock.Root.FileType(), vdecsmg::kTypeDirectory);
      EXPECT_EQ(opened.superblock.Files, 2u);
      continue;
    }
    EXPECT_EQ(opened.refusal->why, *c.refusal);
    EXPECT_EQ(opened.refusal->offset, c.base);
    EXPECT_EQ(opened.refusal->flags, c.flags);
    // The listing of the image where it lies, and for a whole file extraction and the
    // row check, refuse it for the same reason.
    try {
      vdecsmg::ListCramfsImage(file, c.start, end, dir / "cg.smg");
      ADD_FAILURE() << "listed";
    } catch (const vdecsmg::NoCramfsError& e) {
      EXPECT_EQ(e.refusal().why, *c.refusal);
    }
    if (c.length != 0) continue;
    try {
      ExtractRecording(dir / "cg.smg", 37, 1);
      ADD_FAILURE() << "extracted";
    } catch (const vdecsmg::NoCramfsError& e) {
      EXPECT_EQ(e.refusal().why, *c.refusal);
    }
    EXPECT_FALSE(fs::exists(dir / "rootCG37"));
    if (holds) {
      EXPECT_NO_THROW(vdecsmg::RequireCramfsImage(dir / "cg.smg", "CG37", ": row 2"));
      continue;
    }
    try {
      vdecsmg::RequireCramfsImage(dir / "cg.smg", "CG37", ": row 2");
      ADD_FAILURE() << "required";
    } catch (const vdecsmg::NoCramfsError& e) {
      EXPECT_EQ(std::string(e.what()), "CG37's image holds no CRAMFS file system: row 2");
      EXPECT_EQ(e.refusal().why, *c.refusal);
    }
  }
}

}  // namespace
}  // namespace corvane::test
