// Trees that cannot come out whole: an image cut short or changed while it is read, and
// entries whose names collide on disk. Each such entry is named, and nothing is lost
// without a word.

#include <gtest/gtest.h>

#include <set>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/file.h"
#include "support/host.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class Incomplete : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(Incomplete);

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A real image of three files (big, sub/mid, small) made by mkfs.cramfs, and the tree it holds.
struct ThreeFiles {
  TempDir dir;
  Bytes full;
  Tree source;
  ThreeFiles() {
    fs::create_directories(dir / "src" / "sub");
    WriteAll(dir / "src" / "big", Pattern(60000, 1));
    WriteAll(dir / "src" / "sub" / "mid", Pattern(9000, 2));
    WriteAll(dir / "src" / "small", Text("s"));
    MakeCramfs(dir / "src", dir / "full.img");
    full = ReadAll(dir / "full.img");
    source = ExpectedExtraction(dir / "src");
  }
};

TEST_P(Incomplete, AnImageCutShortWarnsFirstAndNamesEveryFileItCuts) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  const ThreeFiles three;
  const Bytes& full = three.full;
  const Tree& source = three.source;

  // mkfs.cramfs lays the data out in sorted order (big, small, sub/mid) and pads the image.
  struct Case {
    std::size_t length;
    std::set<std::string> mustBeNamed;
  } cases[] = {{1000, {"big", "sub/mid"}}, {full.size() / 2, {"big", "sub/mid"}}, {full.size() - 6000, {"sub/mid"}}};
  for (const auto& [length, mustBeNamed] : cases) {
    SCOPED_TRACE(length);
    TempDir out;
    WriteAll(out / "cg.smg", Head(full, length));

    Reports reports = Extract(out / "cg.smg", 9);

    ASSERT_FALSE(reports.warnings.empty());
    EXPECT_EQ(reports.warnings[0],
              (std::pair<std::string, std::string>(
                  "Image cut short", (out / "cg.smg").string() + ": the superblock gives the file system " +
                                         std::to_string(full.size()) + " bytes, but the file holds only " +
                                         std::to_string(length) +
                                         " from offset 0; files whose data lies past its end come out incomplete")));
    // A file not named is whole; a file named is not, and is named once.
    const Tree tree = Snapshot(out / "rootCG9");
    std::set<std::string> named;
    for (const auto& [path, reason] : reports.incomplete) {
      EXPECT_TRUE(named.insert(fs::path(path).lexically_relative(out / "rootCG9").string()).second) << path;
      EXPECT_NE(reason.find("past the end of the image"), std::string::npos) << reason;
    }
    for (const auto& [path, content] : source) {
      if (named.count(path) > 0) {
        EXPECT_NE(tree.at(path), content) << path;
      } else if (content) {
        EXPECT_EQ(tree.at(path), content) << path;
      }
    }
    EXPECT_EQ(reports.incompleteCount, reports.incomplete.size());
    for (const std::string& path : mustBeNamed) EXPECT_EQ(named.count(path), 1u) << path;
  }
}

// An image inside a larger file (a row of an SBF file) is read between its ends only: here
// the rest of the image lies in the file behind the end it is given, and must not be read.
TEST_P(Incomplete, AnImageInsideAFileIsReadBetweenItsEndsOnly) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  const ThreeFiles three;
  const Bytes& full = three.full;
  const Tree& source = three.source;
  Bytes file = Pattern(1075, 7);
  const std::uint64_t start = file.size();
  file.insert(file.end(), full.begin(), full.end());
  const Bytes behind = Pattern(5000, 8);
  file.insert(file.end(), behind.begin(), behind.end());

  // The image is padded with zeros behind the last page it stores, that of sub/mid.
  std::uint64_t stored = full.size();
  while (stored > 0 && full[stored - 1] == 0) --stored;
  struct Case {
    std::uint64_t length;
    std::set<std::string> named;
  } cases[] = {{full.size(), {}}, {stored - 10, {"sub/mid"}}, {full.size() - 6000, {"sub/mid"}}};
  for (const auto& [length, named] : cases) {
    SCOPED_TRACE(length);
    TempDir out;
    WriteAll(out / "fw.sbf", file);

    Reports reports = ExtractRecording(vdecsmg::ImageInside{out / "fw.sbf", start, start + length}, 9, Threads());

    EXPECT_EQ(reports.written, out / "rootCG9");
    std::set<std::string> incomplete;
    for (const auto& [path, reason] : reports.incomplete)
      incomplete.insert(fs::path(path).lexically_relative(out / "rootCG9").string());
    EXPECT_EQ(incomplete, named);
    const Tree tree = Snapshot(out / "rootCG9");
    // What lies behind the end is not the image's: a file cut there does not come out whole.
    for (const auto& [path, content] : source) {
      if (named.count(path) == 0)
        EXPECT_EQ(tree.at(path), content) << path;
      else
        EXPECT_TRUE(tree.at(path) != content) << path;
    }
    if (!named.empty()) {
      ASSERT_FALSE(reports.warnings.empty());
      EXPECT_EQ(reports.warnings[0].second, (out / "fw.sbf").string() + ": the superblock gives the file system " +
                                                std::to_string(full.size()) + " bytes, but the image holds only " +
                                                std::to_string(length) + " from offset " + std::to_string(start) +
                                                "; files whose data lies past its end come out incomplete");
    }
  }
}

TEST_P(Incomplete, AnImageThatChangesWhileItIsReadIsNamed) {
  TempDir dir;
  const Bytes image = BuildCramfs(Dir("", {RegularFile("a", Text("a")), RegularFile("b", Pattern(9000, 3))}));
  WriteAll(dir / "cg.smg", image);

  Reports reports = ExtractRecording(dir / "cg.smg", 3, Threads(), [&] {
    // Another run writes the image anew: here, one byte more.
    Bytes longer = image;
    longer.push_back(0);
    platform::File file = platform::File::OpenWrite(dir / "cg.smg");
    file.Write(longer.data(), longer.size());
    file.Close();
  });

  EXPECT_EQ(reports.incomplete,
            (Pairs{{(dir / "rootCG3").string(), "the image " + (dir / "cg.smg").string() +
                                                    " changed while it was read: what was written may mix its old "
                                                    "and new contents"}}));
  EXPECT_EQ(reports.incompleteCount, 1u);
}

TEST_P(Incomplete, EntriesWhoseNamesCollideOnDiskAreNamedAndTheFirstOneStays) {
  struct Case {
    const char* what;
    CramfsNode root;
    Tree tree;         // rootCG5 as it is left: the first of the two names stays as it was written
    Pairs incomplete;  // paths below rootCG5
  } cases[] = {
      // As mkfs.cramfs sorts them: the device first.
      {"a FIFO x, then a file x.dev",
       Dir("", {Special("x", 1, 0), RegularFile("x.dev", Text("file"))}),
       {{"x.dev", Bytes{0, 0, 0, 0}}},
       {{"x.dev", "not written: x.dev holds the FIFO x of the image already"}}},
      {"a file x.dev, then a device x",
       Dir("", {RegularFile("x.dev", Text("file")), Special("x", 2, 0x105)}),
       {{"x.dev", Text("file")}},
       {{"x", "not written: the device x would be written as x.dev, which holds the file x.dev of the image already"}}},
      {"two files of one name",
       Dir("", {RegularFile("a", Text("first")), RegularFile("a", Text("second"))}),
       {{"a", Text("first")}},
       {{"a", "not written: a holds the file a of the image already"}}},
      {"a folder and a file of one name",
       Dir("", {Dir("a", {RegularFile("in", Text("in"))}), RegularFile("a", Text("f"))}),
       {{"a", std::nullopt}, {"a/in", Text("in")}},
       {{"a", "not written: a holds the folder a of the image already"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteAll(dir / "cg.smg", BuildCramfs(c.root));
    Reports reports = Extract(dir / "cg.smg", 5);
    Pairs expected;
    for (const auto& [path, reason] : c.incomplete) expected.emplace_back((dir / "rootCG5" / path).string(), reason);
    EXPECT_EQ(reports.incomplete, expected);
    EXPECT_EQ(DiffTrees(c.tree, Snapshot(dir / "rootCG5")), "");
    EXPECT_EQ(reports.progress.back(), 100);
  }
}

TEST_P(Incomplete, AFifoBesideAFileNamedLikeItsStandInFromMkfs) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir dir;
  fs::create_directories(dir / "src");
  test::MakeFifo(dir / "src" / "x", 0644);
  WriteAll(dir / "src" / "x.dev", Text("a file of the user's"));
  MakeCramfs(dir / "src", dir / "cg.smg");

  Reports reports = Extract(dir / "cg.smg", 6);

  EXPECT_EQ(
      reports.incomplete,
      (Pairs{{(dir / "rootCG6" / "x.dev").string(), "not written: x.dev holds the FIFO x of the image already"}}));
  EXPECT_EQ(ReadAll(dir / "rootCG6" / "x.dev"), (Bytes{0, 0, 0, 0}));
}

}  // namespace
}  // namespace corvane::test
