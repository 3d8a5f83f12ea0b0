// CompareCramfsFiles and CompareCramfsImages: entries compared folder by folder, what
// damage hides, data runs shared by many entries, and the lines shown.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/file.h"
#include "support/host.h"
#include "vdecsmg/cramfs_compare.h"
#include "vdecsmg/cramfs_listing.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using vdecsmg::CramfsFilesComparison;
using Lines = std::vector<std::string>;

// Two image files compared, and the lines of what differs in the entries.
struct Compared {
  TempDir dir;
  platform::File a, b;
  CramfsFilesComparison result;
  Lines lines;
  Lines problemsA, problemsB;

  Compared(const Bytes& imageA, const Bytes& imageB)
      : a(Written("a.smg", imageA)), b(Written("b.smg", imageB)), result(Compare()) {
    for (const vdecsmg::EntryDifference& d : result.entries.differences) lines.push_back(result.entries.Show(d).text);
    for (const auto& p : result.entries.problemsA) problemsA.push_back(p.text);
    for (const auto& p : result.entries.problemsB) problemsB.push_back(p.text);
  }

 private:
  platform::File Written(const char* name, const Bytes& bytes) {
    WriteAll(dir / name, bytes);
    return platform::File::OpenRead(dir / name);
  }
  CramfsFilesComparison Compare() {
    return vdecsmg::CompareCramfsFiles({&a, 0, a.Size(), dir / "a.smg"}, {&b, 0, b.Size(), dir / "b.smg"});
  }
};

CramfsNode File(std::string name) { return RegularFile(std::move(name), Text("same")); }

// A folder whose entry list ends inside the words of its entry after `kept`.
CramfsNode CutAfter(CramfsNode dir, std::size_t kept) {
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < kept; ++k) length += 12 + (dir.children[k].name.size() + 3) / 4 * 4;
  dir.size = length + 6;
  return dir;
}

// A folder whose list lies far past the end of the image.
CramfsNode ListPastTheEnd(CramfsNode dir) {
  dir.offset = 1u << 20;
  return dir;
}

// Entries that damage to a folder's list on one side may hold are counted in one line for
// the folder, neither removed nor added; what the other side lists in a sound folder is
// still added or removed, and a sound folder beside the damaged one is compared as ever.
TEST(CramfsCompare, DamageHidesEntriesRatherThanRemovingThem) {
  const CramfsNode etc = Dir("etc", {File("a"), File("b"), File("c"), Dir("d", {File("x"), File("y")})});
  const CramfsNode etcWithNew =
      Dir("etc", {File("a"), File("a2"), File("b"), File("c"), Dir("d", {File("x"), File("y")})});
  const CramfsNode var = Dir("var", {File("log"), File("run")});
  struct Case {
    const char* name;
    CramfsNode a, b;
    Lines lines;
  } cases[] = {
      {"B's list cut short behind a",
       Dir("", {etc, var}),
       Dir("", {CutAfter(etc, 1), Dir("var", {File("log")})}),
       {"/etc: 5 entries of A could not be compared: its entry list in B is damaged",
        "removed /var/run (file, 4 bytes)"}},
      {"an entry B lists before its damage is added",
       Dir("", {etc}),
       Dir("", {CutAfter(etcWithNew, 2)}),
       {"/etc: 5 entries of A could not be compared: its entry list in B is damaged", "added /etc/a2 (file, 4 bytes)"}},
      {"A's list cut short",
       Dir("", {CutAfter(etc, 3), var}),
       Dir("", {etc, var}),
       {"/etc: 3 entries of B could not be compared: its entry list in A is damaged"}},
      {"both lists cut short",
       Dir("", {CutAfter(etcWithNew, 2), var}),
       Dir("", {CutAfter(etc, 3), var}),
       {"/etc: 1 entry of A and 2 of B could not be compared: its entry lists in A and B are damaged"}},
      {"B's list past the end",
       Dir("", {etc, var}),
       Dir("", {ListPastTheEnd(etc), var}),
       {"/etc: 6 entries of A could not be compared: its entry list in B is damaged"}},
      {"the root's list cut short in B",
       Dir("", {File("a"), var}),
       CutAfter(Dir("", {File("a"), var}), 1),
       {"/: 3 entries of A could not be compared: its entry list in B is damaged"}},
      {"damage that hides nothing",
       Dir("", {Dir("etc", {File("a")}), var}),
       Dir("", {CutAfter(Dir("etc", {File("a"), File("b")}), 1), var}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Compared compared(BuildCramfs(c.a), BuildCramfs(c.b));
    EXPECT_EQ(compared.lines, c.lines);
    // The damage is named as the listing names it.
    EXPECT_FALSE(compared.problemsA.empty() && compared.problemsB.empty());
    // Swapped, the same entries are hidden, counted on the other side.
    Compared swapped(BuildCramfs(c.b), BuildCramfs(c.a));
    ASSERT_EQ(swapped.result.entries.differences.size(), compared.result.entries.differences.size());
    for (std::size_t k = 0; k < compared.result.entries.differences.size(); ++k) {
      const auto& d = compared.result.entries.differences[k];
      const auto& e = swapped.result.entries.differences[k];
      if (d.kind != vdecsmg::EntryDifference::Kind::Hidden) continue;
      EXPECT_EQ(e.kind, d.kind);
      EXPECT_EQ(e.a, d.b);
      EXPECT_EQ(e.b, d.a);
    }
  }
}

// mkfs.cramfs stores identical files once: each pair of entries still gets its line and
// its damage named, but a pair of runs is read once however many names it has.
TEST(CramfsCompare, ADataRunSharedByManyEntriesIsComparedOnce) {
  CORVANE_LINUX_ONLY(kNoMkfs);
  TempDir dir;
  Bytes content = Pattern(3 * 4096 + 100, 3);
  for (const char* side : {"a", "b"}) {
    fs::create_directories(dir / side / "sub");
    if (std::string(side) == "b") content[5000] ^= 0xFF;
    for (int k = 0; k < 40; ++k) {
      std::string name = "f";  // appended, not "f" + text: GCC 12 sees a false overlap there when optimising
      name += std::to_string(k);
      WriteAll(dir / side / (k % 2 ? "sub" : ".") / name, content);
    }
    WriteAll(dir / side / "own", Pattern(200, std::string(side) == "a" ? 1 : 2));
    MakeCramfs(dir / side, dir / (std::string(side) + ".smg"));
  }
  Compared compared(ReadAll(dir / "a.smg"), ReadAll(dir / "b.smg"));
  std::size_t shared = 0;
  for (const std::string& line : compared.lines)
    if (line.find(": content differs from byte 5000 (page 1 stored at offset ") != std::string::npos) ++shared;
  EXPECT_EQ(shared, 40u);
  EXPECT_EQ(compared.lines.size(), 41u);                // and "own"
  EXPECT_EQ(compared.result.entries.runsCompared, 2u);  // the shared pair of runs, and "own"

  // A damaged page of a shared run: every file named (five, then counted), read once.
  Bytes damaged = ReadAll(dir / "b.smg");
  const vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(dir / "b.smg");
  const auto& first = listing.entries[1].entry;
  ASSERT_EQ(first.FileType(), vdecsmg::kTypeRegular);
  const std::uint64_t page0 = first.DataOffset() + first.PageCount() * 4;
  damaged[page0 + 2] ^= 0xFF;  // inside page 0's deflate stream
  Compared broken(ReadAll(dir / "a.smg"), damaged);
  ASSERT_EQ(broken.problemsB.size(), 6u + 1u) << ::testing::PrintToString(broken.problemsB);  // and the CRC
  EXPECT_NE(broken.problemsB[1].find(": page 0 cannot be read whole: it does not inflate"), std::string::npos)
      << broken.problemsB[1];
  EXPECT_EQ(broken.problemsB[6], "damaged pages: ... and 35 more like it");
  EXPECT_EQ(broken.result.entries.runsCompared, 2u);
}

// Folders before what they hold, names in byte order (unsigned), whatever order the image
// stores them in; a folder that became a file takes what it held with it.
TEST(CramfsCompare, LinesComeByPathAFolderBeforeWhatItHolds) {
  const CramfsNode a = Dir("", {Dir("a", {File("x")}), File("\xFF"), File("a-b"), Dir("z", {File("in")})});
  const CramfsNode b = Dir("", {File("a-c"), Dir("a", {File("y")}), File("z"), File("\x01")});
  Compared compared(BuildCramfs(a), BuildCramfs(b));
  EXPECT_EQ(compared.lines,
            (Lines{"added /\\x01 (file, 4 bytes)", "removed /a/x (file, 4 bytes)", "added /a/y (file, 4 bytes)",
                   "removed /a-b (file, 4 bytes)", "added /a-c (file, 4 bytes)", "/z: type directory -> file",
                   "removed /z/in (file, 4 bytes)", "removed /\\xFF (file, 4 bytes)"}));
}

TEST(CramfsCompare, AlikeFilesAreNotListedAndTheFirstDifferingByteIsNamed) {
  const Bytes image = BuildCramfs(Dir("", {File("a")}));
  Compared same(image, image);
  EXPECT_FALSE(same.result.firstDifference);
  EXPECT_TRUE(same.lines.empty());
  EXPECT_EQ(same.result.entries.runsCompared, 0u);

  Bytes longer = image;
  longer.resize(image.size() + 4096, 0);
  Compared padded(image, longer);
  EXPECT_EQ(padded.result.firstDifference, image.size());
  EXPECT_EQ(padded.result.bytesText, "image bytes alike up to byte " + std::to_string(image.size()) + ": A holds " +
                                         std::to_string(image.size()) + ", B " + std::to_string(longer.size()));
  EXPECT_TRUE(padded.lines.empty());
}

}  // namespace
}  // namespace corvane::test
