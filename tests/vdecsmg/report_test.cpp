// Progress values, special entries, and images too short to hold a file system.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/io_error.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class Progress : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(Progress);
class SpecialEntries : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(SpecialEntries);
class ShortImage : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(ShortImage);
class MissingImage : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(MissingImage);

namespace fs = std::filesystem;

TEST_P(Progress, OneRoundedValueAfterEveryEntry) {
  struct Case {
    // The count stored in the superblock, which need not match the tree. Progress is entries done
    // * 100 / fileCount: with 8, three entries give 37.5, reported as 38. A count of 0 goes
    // straight to 100, and a count of 4 runs on to 200, as values are not capped.
    std::uint32_t fileCount;
    std::vector<int> expected;
  } cases[] = {
      {8, {0, 12, 25, 38, 50, 62, 75, 88, 100}},  // halves go to the even neighbour
      {0, {0, 100, 100, 100, 100, 100, 100, 100, 100}},
      {4, {0, 25, 50, 75, 100, 125, 150, 175, 200}},
  };
  // Eight entries: the root, five below it, one folder and the file in it.
  CramfsNode root = Dir("", {RegularFile("a", Text("a")), Dir("d", {RegularFile("b", Text("b"))}), Dir("empty", {}),
                             Special("fifo", 1, 0), RegularFile("c", Pattern(5000)), RegularFile("e", {})});
  for (const auto& c : cases) {
    TempDir dir;
    WriteAll(dir / "cg.smg", BuildCramfs(root, c.fileCount));
    EXPECT_EQ(Extract(dir / "cg.smg", 1).progress, c.expected) << c.fileCount;
  }
}

TEST_P(Progress, CallbacksMayBeLeftEmpty) {
  TempDir dir;
  // A folder whose entry list lies at 1 MiB, far past the end of this small image, gives the
  // extraction something to report while no callback is there to take it.
  CramfsNode far = Dir("far", {});
  far.size = 12;
  far.offset = 1 << 20;
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", {far, RegularFile("a", Text("a"))})));
  vdecsmg::ExtractOptions options;
  options.threads = Threads();
  vdecsmg::ExtractCramfsImage(dir / "cg.smg", 1, {}, {}, options);
  // The file listed after the broken folder is still written.
  EXPECT_EQ(ReadAll(dir / "rootCG1" / "a"), Text("a"));
}

TEST_P(SpecialEntries, BecomeDevFilesHoldingTheSizeField) {
  struct Case {
    const char* name;
    unsigned type;
    // Stored as four little-endian bytes: 0x123456 becomes 56 34 12 00. The field has 24 bits, so
    // the last byte stays 0 even for 0xFFFFFF.
    std::uint32_t size;
    Bytes content;
  } cases[] = {
      {"fifo", 1, 0, {0, 0, 0, 0}},
      {"char", 2, 0x000105, {0x05, 0x01, 0x00, 0x00}},
      {"block", 6, 0x123456, {0x56, 0x34, 0x12, 0x00}},
      {"socket", 12, 0, {0, 0, 0, 0}},
      {"type 0", 0, 7, {7, 0, 0, 0}},
      {"type 15", 15, 0xFFFFFF, {0xFF, 0xFF, 0xFF, 0x00}},
  };
  std::vector<CramfsNode> children;
  for (const auto& c : cases) children.push_back(Special(c.name, c.type, c.size));
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", children)));
  Extract(dir / "cg.smg", 2);
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(dir / "rootCG2" / (std::string(c.name) + ".dev")), c.content) << c.name;
    EXPECT_FALSE(fs::exists(dir / "rootCG2" / c.name)) << c.name;
  }
}

TEST_P(ShortImage, IsNotACramfsImage) {
  // Builds 4096 bytes of 0xFF followed by n zeros. With n = 75 the file has 4171 bytes, yet is too
  // short, because the superblock is sought behind the prefix.
  auto prefixed = [](std::size_t n) {
    Bytes b(4096 + n, 0);
    std::fill_n(b.begin(), 4096, 0xFF);
    return b;
  };
  struct Case {
    const char* what;
    Bytes image;
  } cases[] = {
      {"empty", {}},
      {"3 bytes", {0xFF, 0xFF, 0xFF}},
      {"75 bytes", Bytes(75, 0)},
      {"marker only", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"prefix and 75 bytes", prefixed(75)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteAll(dir / "cg.smg", c.image);
    try {
      Extract(dir / "cg.smg", 3);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const vdecsmg::CramfsError& e) {
      EXPECT_EQ(std::string(e.what()), "CG3's image holds no CRAMFS file system: " + (dir / "cg.smg").string() +
                                           " ends before the 76-byte superblock.")
          << c.what;
    }
    // The refusal must come before the root folder is created.
    EXPECT_FALSE(fs::exists(dir / "rootCG3")) << c.what;
  }
}

TEST_P(ShortImage, SeventySixBytesAreEnough) {
  // The magic number, then zeros: the root entry is of type 0, a special entry.
  TempDir dir;
  Bytes image(76, 0);
  // 0x28CD3D45 in little-endian order.
  image[0] = 0x45, image[1] = 0x3D, image[2] = 0xCD, image[3] = 0x28;
  WriteAll(dir / "cg.smg", image);
  Reports reports = Extract(dir / "cg.smg", 6);
  EXPECT_EQ(ReadAll(dir / "rootCG6.dev"), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(reports.written, dir / "rootCG6.dev");  // the path written, not the folder it would have been
  // The stored file count is 0 here, so the single entry takes progress from 0 to 100.
  EXPECT_EQ(reports.progress, (std::vector<int>{0, 100}));
}

TEST_P(MissingImage, IsFileNotFound) {
  TempDir dir;
  try {
    Extract(dir / "absent.smg", 1);
    ADD_FAILURE() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code(), platform::kFileNotFound);
    EXPECT_EQ(e.path(), dir / "absent.smg");
  }
  EXPECT_FALSE(fs::exists(dir / "rootCG1"));
}

}  // namespace
}  // namespace corvane::test
