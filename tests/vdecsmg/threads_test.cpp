// Any number of threads writes the same tree and makes the same reports, in the same
// order, as one thread: on a well-formed image, a hostile one, and one with a damaged page.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kThreadCounts[] = {1, 2, 3, 8};

// Bytes that deflate does not shrink: pages stored at nearly full length.
Bytes Noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

// An image with a bit of everything: many small files (pages of many files share a
// batch), large ones, pages of one batch lying far apart in the image, empty and
// cut-short blocks, special entries, and what a hostile image holds.
Bytes MixedImage() {
  std::vector<CramfsNode> small;
  for (int i = 0; i < 300; ++i)
    small.push_back(
        RegularFile(Numbered("s", i), Pattern(static_cast<std::size_t>(i) * 37, static_cast<std::uint8_t>(i))));
  CramfsNode loop = Dir("loop", {});
  loop.offset = 76;
  loop.size = 12;
  CramfsNode beyond = Dir("beyond", {});
  beyond.offset = 0x3FFFFF0;
  beyond.size = 24;
  CramfsNode far = RawFile("far", 0, {});
  far.offset = 0;
  std::vector<CramfsNode> top = {
      RegularFile("a", Text("first")),
      far,
      RegularFile("filler", Noise(200000, 1)),
      RegularFile("big", Noise(90000, 2)),
      Dir("small", small),
      RawFile("holes", 5 * 4096,
              {ZlibStream(Pattern(4096, 3)), {}, ZlibStream(Pattern(4096, 4)), {}, ZlibStream(Text("end"))}),
      Special("fifo", 1, 0),
      Special("char", 2, 0x10203),
      RegularFile("..", Text("escape")),
      loop,
      beyond,
      Dir("tree", {Dir("deeper", {RegularFile("text", Pattern(50000, 5))}), RegularFile("x", Text("x"))}),
      RegularFile("cut", Noise(3 * 4096, 6)),
  };
  // "far" reads the pointer table of "big", which lies behind 200 KB of "filler".
  Bytes image = BuildCramfs(Dir("", top));
  const std::size_t bigEntry = 76 + 16 + 16 + 20;
  top[1].offset = StoredOffset(image, bigEntry);
  top[1].size = 90000;
  image = BuildCramfs(Dir("", top));
  image.resize(image.size() - 3000);  // "cut" is last: its last block is cut short
  return image;
}

// Reports with the scratch folder's path replaced by "<dir>", to compare runs in different folders.
Reports Relative(Reports reports, const fs::path& dir) {
  auto relative = [&](std::string& text) {
    for (std::size_t at; (at = text.find(dir.string())) != std::string::npos;)
      text.replace(at, dir.string().size(), "<dir>");
  };
  for (auto& [title, text] : reports.warnings) relative(text);
  for (auto& [path, reason] : reports.incomplete) relative(path);
  for (auto& [path, reason] : reports.damaged) relative(path);
  return reports;
}

TEST(Threads, EveryCountGivesTheSameTreeProgressAndReports) {
  const Bytes image = MixedImage();
  std::optional<Reports> first;
  Tree firstTree;
  for (unsigned threads : kThreadCounts) {
    TempDir dir;
    WriteAll(dir / "cg.smg", image);

    Reports reports = Relative(ExtractRecording(dir / "cg.smg", 4, threads), dir.path());
    Tree tree = Snapshot(dir / "rootCG4");

    if (!first) {
      first = reports;
      firstTree = tree;
      EXPECT_EQ(reports.warnings.size(), 3u);  // the name "..", the loop, the list past the end
      // A last page short of its share (its holes are no problem), the list past the end,
      // the file cut short.
      std::vector<std::string> incomplete;
      for (const auto& [path, reason] : reports.incomplete) incomplete.push_back(path);
      const fs::path root = fs::path("<dir>") / "rootCG4";
      EXPECT_EQ(incomplete, (std::vector<std::string>{(root / "holes").string(), (root / "beyond").string(),
                                                      (root / "cut").string()}));
      EXPECT_TRUE(reports.incomplete[0].second.starts_with("page 5 inflates to 3 bytes"))
          << reports.incomplete[0].second;
      EXPECT_EQ(firstTree.at("big"), Noise(90000, 2));
      EXPECT_EQ(firstTree.at("far"), Noise(90000, 2));
      EXPECT_EQ(firstTree.at("small/s299"), Pattern(299 * 37, 43));
      continue;
    }
    EXPECT_EQ(reports.warnings, first->warnings) << threads;
    EXPECT_EQ(reports.incomplete, first->incomplete) << threads;
    EXPECT_EQ(reports.progress, first->progress) << threads;
    EXPECT_EQ(DiffTrees(firstTree, tree), "") << threads;
  }
}

TEST(Threads, EveryCountGivesTheSameZerosForADamagedPageAndGoesOn) {
  // The damaged page comes late in a file of many pages, after many small files: with
  // more threads the pages behind it are inflated already when it is reached.
  std::vector<CramfsNode> files;
  for (int i = 0; i < 100; ++i)
    files.push_back(RegularFile(Numbered("f", i), Pattern(5000, static_cast<std::uint8_t>(i))));
  std::vector<Bytes> blocks;
  Bytes expected;
  for (int k = 0; k < 40; ++k) {
    blocks.push_back(ZlibStream(Pattern(4096, static_cast<std::uint8_t>(k))));
    const Bytes page = k == 30 ? Bytes(4096, 0) : Pattern(4096, static_cast<std::uint8_t>(k));
    expected.insert(expected.end(), page.begin(), page.end());
  }
  blocks[30][2] = 0x07;  // an invalid deflate block type
  files.push_back(RawFile("broken", 40 * 4096, blocks));
  files.push_back(RegularFile("then", Text("then")));
  const Bytes image = BuildCramfs(Dir("", files));

  std::optional<Reports> first;
  Tree firstTree;
  for (unsigned threads : kThreadCounts) {
    TempDir dir;
    WriteAll(dir / "cg.smg", image);
    Reports reports = Relative(ExtractRecording(dir / "cg.smg", 6, threads), dir.path());
    Tree tree = Snapshot(dir / "rootCG6");
    if (!first) {
      first = reports;
      firstTree = tree;
      ASSERT_EQ(reports.damaged.size(), 1u);
      EXPECT_EQ(reports.damaged[0].first, (fs::path("<dir>") / "rootCG6" / "broken").string());
      EXPECT_TRUE(reports.damaged[0].second.starts_with("page 31: invalid block type")) << reports.damaged[0].second;
      EXPECT_EQ(firstTree.at("broken"), expected);
      EXPECT_EQ(firstTree.at("then"), Text("then"));
      continue;
    }
    EXPECT_EQ(reports.damaged, first->damaged) << threads;
    EXPECT_EQ(reports.progress, first->progress) << threads;
    EXPECT_EQ(DiffTrees(firstTree, tree), "") << threads;
  }
}

}  // namespace
}  // namespace corvane::test
