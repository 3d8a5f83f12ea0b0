// Hand-made images that try to escape the root folder, loop, or point past the end.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/folder_handle.h"
#include "platform/host_limits.h"
#include "support/host.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class HostileImage : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(HostileImage);

namespace fs = std::filesystem;
using Warnings = std::vector<std::pair<std::string, std::string>>;

fs::path Store(const fs::path& folder, const Bytes& image) {
  fs::create_directories(folder);
  WriteAll(folder / "cg.smg", image);
  return folder / "cg.smg";
}

std::vector<std::string> PathsUnder(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& [path, content] : Snapshot(root)) paths.push_back(path);
  return paths;
}

TEST_P(HostileImage, NamesThatWouldLeaveTheFolderAreSkipped) {
  TempDir dir;
  CramfsNode root = Dir("", {
                                RegularFile("before", Text("1")),
                                RegularFile("..", Text("up")),
                                RegularFile(".", Text("here")),
                                RegularFile("", Text("no name")),
                                RegularFile(std::string(4, '\0'), Text("only padding")),
                                RegularFile("a/b", Text("slash")),
                                RegularFile("/etc", Text("absolute")),
                                Dir("../escape", {RegularFile("evil", Text("evil"))}),
                                Dir("..", {RegularFile("evil2", Text("evil"))}),
                                RegularFile("after", Text("2")),
                            });
  fs::path image = Store(dir / "deep" / "images", BuildCramfs(root));

  Reports reports = Extract(image, 1);

  std::string in = " in " + (dir / "deep" / "images" / "rootCG1").string();
  // Five of a kind are named; the rest are counted in one warning at the end.
  EXPECT_EQ(reports.warnings, (Warnings{
                                  {"Invalid name", "skipped the entry named \"..\"" + in},
                                  {"Invalid name", "skipped the entry named \".\"" + in},
                                  {"Invalid name", "skipped the entry named \"\"" + in},
                                  {"Invalid name", "skipped the entry named \"\"" + in},
                                  {"Invalid name", "skipped the entry named \"a/b\"" + in},
                                  {"Invalid name", "... and 3 more like it"},
                              }));
  EXPECT_EQ(PathsUnder(dir.path()),
            (std::vector<std::string>{"deep", "deep/images", "deep/images/cg.smg", "deep/images/rootCG1",
                                      "deep/images/rootCG1/after", "deep/images/rootCG1/before"}));
  EXPECT_EQ(ReadAll(dir / "deep" / "images" / "rootCG1" / "after"), Text("2"));
  EXPECT_EQ(reports.skippedCount, 8u);
}

TEST_P(HostileImage, DirectoryThatContainsItselfIsSkipped) {
  // The root's list starts right behind the superblock, at 76.
  TempDir dir;
  CramfsNode loop = Dir("loop", {});
  loop.offset = 76;
  loop.size = 16;
  CramfsNode up = loop;
  up.name = "up";
  CramfsNode root = Dir("", {RegularFile("f", Text("f")), loop, Dir("sub", {up, RegularFile("g", Text("g"))})});
  fs::path image = Store(dir.path(), BuildCramfs(root));

  Reports reports = Extract(image, 2);

  const fs::path written = dir / "rootCG2";
  EXPECT_EQ(reports.warnings,
            (Warnings{{"Directory loop", "skipped " + (written / "loop").string() +
                                             ": its entry list at 76 overlaps that of a folder it lies in"},
                      {"Directory loop", "skipped " + (written / "sub" / "up").string() +
                                             ": its entry list at 76 overlaps that of a folder it lies in"}}));
  EXPECT_EQ(PathsUnder(dir / "rootCG2"), (std::vector<std::string>{"f", "sub", "sub/g"}));
  EXPECT_EQ(reports.progress.back(), 100);
  EXPECT_EQ(reports.skippedCount, 2u);
}

TEST_P(HostileImage, DirectoryListWalkedAlreadyIsNotWalkedAgain) {
  // Without this, n levels of two folders sharing one list would write 2^n folders.
  TempDir dir;
  CramfsNode again = Dir("b", {});
  again.size = 16;
  again.offset = 0;
  CramfsNode root = Dir("", {Dir("a", {RegularFile("x", Text("x"))}), again});
  Bytes first = BuildCramfs(root);
  std::uint32_t listOfA = StoredOffset(first, 76);
  root.children[1].offset = listOfA;
  fs::path image = Store(dir.path(), BuildCramfs(root));

  Reports reports = Extract(image, 3);

  EXPECT_EQ(reports.warnings,
            (Warnings{{"Repeated directory", "skipped " + (dir / "rootCG3" / "b").string() + ": its entry list at " +
                                                 std::to_string(listOfA) + " overlaps one extracted already"}}));
  EXPECT_EQ(PathsUnder(dir / "rootCG3"), (std::vector<std::string>{"a", "a/x"}));
  EXPECT_EQ(reports.skippedCount, 1u);
}

TEST_P(HostileImage, ListBeginningPastTheEndWarnsWithItsPositionAndPath) {
  struct Case {
    bool prefixed;
    std::uint32_t beyond;  // bytes between the end of the image and the list
    bool warned;
  } cases[] = {{false, 4, true}, {false, 0, false}, {true, 4, true}, {true, 0, false}};
  for (const auto& c : cases) {
    TempDir dir;
    CramfsNode far = Dir("far", {});
    far.size = 40;
    far.offset = 0;
    CramfsNode root = Dir("", {far, RegularFile("after", Text("after"))});
    auto fsSize = static_cast<std::uint32_t>(BuildCramfs(root).size());
    root.children[0].offset = fsSize + c.beyond;
    Bytes fsBytes = BuildCramfs(root);
    fs::path image = Store(dir.path(), c.prefixed ? WithPrefix(fsBytes, 0xFFFFFFFF) : fsBytes);

    Reports reports = Extract(image, 5);

    std::uint64_t position = (c.prefixed ? 4096 : 0) + std::uint64_t{fsSize} + c.beyond;
    Warnings expected;
    if (c.warned)
      expected.emplace_back("Read beyond EOF", std::to_string(position) + " " + (dir / "rootCG5" / "far").string());
    EXPECT_EQ(reports.warnings, expected) << c.prefixed << " " << c.beyond;
    EXPECT_EQ(PathsUnder(dir / "rootCG5"), (std::vector<std::string>{"after", "far"}));
    EXPECT_EQ(ReadAll(dir / "rootCG5" / "after"), Text("after"));
  }
}

TEST_P(HostileImage, EntryListCutShortEndsTheList) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> listSize;  // stored size of the root's list
    std::size_t cutFromImage;               // bytes removed from the image's end
    std::vector<std::string> extracted;
    bool incomplete;  // the image, not the list's size, ends the list: the folder is named
  } cases[] = {
      // The list is the last thing in the image; its size claims the 24-bit maximum.
      {"by the end of the image", 0xFFFFFF, 6, {"a.dev", "b.dev"}, true},
      {"exactly at an entry's end", 0xFFFFFF, 16, {"a.dev", "b.dev"}, true},
      {"inside an entry's name", 12 + 4 + 12 + 2, 0, {"a.dev"}, false},
      {"inside an entry's words", 12 + 4 + 6, 0, {"a.dev"}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    CramfsNode root = Dir("", {Special("a", 1, 0), Special("b", 1, 0), Special("c", 1, 0)});
    root.size = c.listSize;
    Bytes image = BuildCramfs(root);
    image.resize(image.size() - c.cutFromImage);
    Reports reports = Extract(Store(dir.path(), image), 0);
    EXPECT_EQ(PathsUnder(dir / "rootCG0"), c.extracted) << c.what;
    EXPECT_TRUE(reports.warnings.empty()) << c.what;
    if (c.incomplete) {
      const std::size_t end = image.size();
      EXPECT_EQ(reports.incomplete,
                (Warnings{{(dir / "rootCG0").string(), "its entry list runs past the end of the image at offset " +
                                                           std::to_string(end - (16 - c.cutFromImage % 16) % 16) +
                                                           ": the entries from there on are missing"}}))
          << c.what;
    } else {
      EXPECT_TRUE(reports.incomplete.empty()) << c.what;
    }
  }
}

TEST_P(HostileImage, EntryListsOfAnySizeAreReadInFull) {
  // 2000 entries of 40 bytes: 80,000 bytes of list, past any fixed buffer for lists.
  TempDir dir;
  std::vector<CramfsNode> many;
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file %04d with a longer name", i);
    many.push_back(RegularFile(name, Text("content " + std::to_string(i))));
  }
  CramfsNode root = Dir("", {Dir("crowded", many), RegularFile("last", Text("last"))});
  fs::path image = Store(dir.path(), BuildCramfs(root));

  Reports reports = Extract(image, 4);

  Tree expected;
  expected["crowded"] = std::nullopt;
  expected["last"] = Text("last");
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file %04d with a longer name", i);
    expected[std::string("crowded/") + name] = Text("content " + std::to_string(i));
  }
  EXPECT_EQ(DiffTrees(expected, Snapshot(dir / "rootCG4")), "");
  EXPECT_EQ(reports.progress.back(), 100);
}

TEST_P(HostileImage, DeepTreeDoesNotExhaustTheStackAndStopsWithAWordAtThePathLimit) {
  CORVANE_LINUX_ONLY(test::kNoDepth);
  // 20,000 levels: a walk that recursed with a 16 KiB buffer per level would need over
  // 300 MiB of stack. The first level whose path would be longer than the host takes is
  // skipped with a warning, and so is everything below it; every level still counts.
  constexpr std::size_t kDepth = 20000;
  TempDir dir;
  fs::path image = Store(dir.path(), DeepChainImage(kDepth));

  Reports reports = Extract(image, 6);

  EXPECT_EQ(reports.progress.size(), kDepth + 2);
  EXPECT_EQ(reports.progress.back(), 100);
  const std::string step = std::string(1, static_cast<char>(fs::path::preferred_separator)) + "d";
  std::string deepest = (dir / "rootCG6").string();
  while (deepest.size() + 2 < platform::kMaxPathBytes) deepest += step;
  ASSERT_EQ(reports.warnings.size(), 1u);
  EXPECT_EQ(reports.warnings[0],
            (std::pair<std::string, std::string>(
                "Path too long", "skipped " + deepest + step + ": the path is longer than the " +
                                     std::to_string(platform::kMaxPathBytes) + " bytes this system takes")));
  // The deepest folder that fits is made: counted by handles, level by level, as no path of
  // that length need open (under wine none does).
  std::size_t levels = 0;
  for (platform::FolderHandle level = platform::FolderHandle::OpenChosen(dir / "rootCG6");; ++levels) {
    try {
      level = level.Existing("d");
    } catch (const platform::IoError&) {
      break;
    }
  }
  EXPECT_EQ(levels, (deepest.size() - (dir / "rootCG6").string().size()) / 2);
  // The first level too deep and every level below it.
  EXPECT_EQ(reports.skippedCount, kDepth - levels);
}

TEST_P(HostileImage, ListsThatOverlapOneWalkedAreSkippedAndEachEntryIsReadOnce) {
  // Folder k lists folders k+1 ... n-1, each list one entry into the one before: walked
  // as they are, n folders give n^2/2 entries (a 64 KiB image, 8 million, with paths of
  // 8 KB), though no list is walked twice.
  for (std::size_t count : {std::size_t{300}, std::size_t{4091}}) {
    TempDir dir;
    fs::path image = Store(dir.path(), OverlappingListsImage(count));

    Reports reports = Extract(image, 7);

    // The root, folder 0 and the folders it lists: the last one's list is empty.
    char last[8];
    std::snprintf(last, sizeof last, "%04x", static_cast<unsigned>(count - 1) & 0xFFFFu);
    EXPECT_EQ(PathsUnder(dir / "rootCG7"), (std::vector<std::string>{"0000", std::string("0000/") + last}));
    EXPECT_EQ(reports.progress.size(), count + 2) << count;
    ASSERT_EQ(reports.warnings.size(), 6u) << count;
    EXPECT_EQ(reports.warnings[0],
              (std::pair<std::string, std::string>(
                  "Directory loop", "skipped " + (dir / "rootCG7" / "0000" / "0001").string() +
                                        ": its entry list at 108 overlaps that of a folder it lies in")));
    EXPECT_EQ(reports.warnings[5],
              (std::pair<std::string, std::string>("Directory loop",
                                                   "... and " + std::to_string(count - 2 - 5) + " more like it")));
    EXPECT_TRUE(reports.incomplete.empty());
    EXPECT_EQ(reports.skippedCount, count - 2) << count;
  }
}

TEST(HostileImageOnOneThread, AMillionNamelessEntriesGiveFiveWarningsAndACount) {
  // A list of 16 MiB of zero bytes in a sparse file: 1,398,101 entries without a name.
  // (One thread: no page is read, and the walk takes its time under the sanitizers.)
  TempDir dir;
  CramfsNode root = Dir("", {});
  root.size = 0xFFFFFF;
  fs::path image = Store(dir.path(), BuildCramfs(root));
  fs::resize_file(image, 76 + 0xFFFFFF);

  Reports reports = ExtractRecording(image, 8, 1);

  ASSERT_EQ(reports.warnings.size(), 6u);
  const std::string in = (dir / "rootCG8").string();
  EXPECT_EQ(reports.warnings[0],
            (std::pair<std::string, std::string>("Invalid name", "skipped the entry named \"\" in " + in)));
  EXPECT_EQ(reports.warnings[5], (std::pair<std::string, std::string>("Invalid name", "... and 1398096 more like it")));
  EXPECT_TRUE(fs::is_empty(dir / "rootCG8"));
  EXPECT_TRUE(reports.incomplete.empty());
  EXPECT_EQ(reports.skippedCount, 1398101u);
}

}  // namespace
}  // namespace corvane::test
