// Images that pack writes, read back by fsck.cramfs, by corvane's extractor and by the
// listing: every tree must come back as it was.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "cramfs_fixture.h"
#include "pack_fixture.h"
#include "support/crc_forge.h"
#include "support/host.h"
#include "vdecsmg/cramfs_listing.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Bytes this process has read so far, from any file, from /proc (Linux only: wine counts
// none).
#ifdef _WIN32
constexpr bool kHostCountsReads = false;
#else
constexpr bool kHostCountsReads = true;
#endif
std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  throw std::runtime_error("no rchar in /proc/self/io");
}

// fsck.cramfs checks the image (CRC, layout, every block) and extracts it with types,
// modes and owners; corvane's extractor writes contents and types its own way.
void ExpectBothExtractorsGiveBack(const fs::path& source, const fs::path& image, bool owners) {
#ifndef _WIN32  // fsck.cramfs is a Linux program: on Windows corvane's extractor alone reads the image back
  FactTree expected = FactsOnDisk(source);
  EXPECT_EQ(FsckCheck(image), 0) << "fsck.cramfs refuses " << image;
  fs::path fsckOut = image.parent_path() / "fsck-extract";
  ASSERT_EQ(FsckExtract(image, fsckOut), 0);
  EXPECT_EQ(DiffFacts(expected, FactsOnDisk(fsckOut), {.modes = true, .owners = owners}), "");
#else
  static_cast<void>(owners);
#endif

  ExtractRecording(image, 7);
  EXPECT_EQ(DiffTrees(ExpectedExtraction(source), Snapshot(image.parent_path() / "rootCG7")), "");
}

// Makes every entry of from again under to, last path first; modes and owners after.
void CopyInReverseOrder(const fs::path& from, const fs::path& to) {
  std::vector<fs::path> entries;
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it)
    entries.push_back(it->path().lexically_relative(from));
  std::sort(entries.begin(), entries.end(), std::greater<>());
  entries.push_back("");
  for (const fs::path& rel : entries) {
    fs::path source = from / rel, target = to / rel;
    const EntryStat st = StatOf(source);
    if (!rel.empty()) fs::create_directories(target.parent_path());
    const unsigned type = st.mode & kTypeMask;
    if (type == kTypeFolder)
      fs::create_directories(target);
    else if (type == kTypeRegular)
      WriteAll(target, ReadAll(source));
    else if (type == kTypeLink)
      fs::create_symlink(fs::read_symlink(source), target);
    else
      test::MakeNode(target, st.mode, st.device);
  }
  for (const fs::path& rel : entries) {
    const EntryStat st = StatOf(from / rel);
    if (RunningAsRoot()) {
      test::SetOwner(to / rel, st.user, st.group);
    }
    if ((st.mode & kTypeMask) != kTypeLink) {
      test::SetMode(to / rel, st.mode & 07777);
    }
  }
}

TEST(PackRoundTrip, EveryKindOfEntryComesBackFromBothExtractorsAndTheListing) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  bool asRoot = MakeEveryKindTree(dir / "src");
  fs::create_directory(dir / "SMG");
  fs::path image = dir / "SMG" / "CG7_0x00000000.smg";

  PackReports reports = PackRecording(dir / "src", image);

  ExpectBothExtractorsGiveBack(dir / "src", image, asRoot);
  FactTree source = FactsOnDisk(dir / "src");
  vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(image);
  EXPECT_EQ(listing.ProblemTexts(), std::vector<std::string>{});
  EXPECT_TRUE(listing.CrcMatches());
  EXPECT_EQ(DiffFacts(WithoutFileContents(source), FactsInImage(image), {.modes = true, .owners = asRoot}), "");
  EXPECT_EQ(listing.superblock.Files, source.size());
  EXPECT_EQ(listing.superblock.VolumeName(), "Compressed");
  EXPECT_EQ(listing.superblock.Size % 4096, 0u);
  EXPECT_EQ(fs::file_size(image), listing.superblock.Size);
  // The hard link and the identical copy share one stored copy; "same size other" does not.
  EXPECT_EQ(reports.summary.sharedData, 2u);

  ASSERT_FALSE(reports.progress.empty());
  EXPECT_EQ(reports.progress.front(), 0);
  EXPECT_EQ(reports.progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(reports.progress.begin(), reports.progress.end()));
  if (!asRoot) GTEST_SKIP() << "not root: devices and owners were left out";
  EXPECT_TRUE(reports.warnings.empty());
}

TEST(PackRoundTrip, TreeOfThousandsOfFiles) {
  TempDir dir;
  MakeManyFilesTree(dir / "src", 3000);
  fs::create_directory(dir / "out");
  PackRecording(dir / "src", dir / "out" / "many.smg");
  ExpectBothExtractorsGiveBack(dir / "src", dir / "out" / "many.smg", RunningAsRoot());
}

TEST(PackRoundTrip, SameTreeGivesTheSameBytesWhateverTheOrderOrThreads) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  MakeEveryKindTree(dir / "src");
  PackRecording(dir / "src", dir / "first.smg");
  PackRecording(dir / "src", dir / "second.smg");
  EXPECT_EQ(ReadAll(dir / "first.smg"), ReadAll(dir / "second.smg"));

  for (unsigned threads : {1u, 3u, 8u}) {
    cramfs_pack::PackOptions options;
    options.threads = threads;
    PackRecording(dir / "src", dir / "threads.smg", options);
    EXPECT_EQ(ReadAll(dir / "first.smg"), ReadAll(dir / "threads.smg")) << threads << " threads";
  }

  // The same entries made in the opposite order (other inodes, another order on disk),
  // with a copy where the source has a hard link.
  CopyInReverseOrder(dir / "src", dir / "copy");
  ASSERT_EQ(DiffFacts(FactsOnDisk(dir / "src"), FactsOnDisk(dir / "copy")), "");
  PackRecording(dir / "copy", dir / "copy.smg");
  EXPECT_EQ(ReadAll(dir / "first.smg"), ReadAll(dir / "copy.smg"));
}

TEST(PackRoundTrip, IdenticalFilesAreStoredOnce) {
  TempDir dir;
  fs::create_directories(dir / "one");
  WriteAll(dir / "one" / "a", Pattern(100000, 1));
  fs::create_directories(dir / "five" / "sub");
  for (const char* name : {"a", "b", "sub/c", "sub/d", "z"}) WriteAll(dir / "five" / name, Pattern(100000, 1));
  WriteAll(dir / "five" / "sub" / "other", Pattern(100000, 2));  // same size, other bytes
  WriteAll(dir / "one" / "other", Pattern(100000, 2));
  PackRecording(dir / "one", dir / "one.smg");
  PackReports five = PackRecording(dir / "five", dir / "five.smg");

  EXPECT_EQ(five.summary.sharedData, 4u);
  EXPECT_EQ(five.summary.pages, 2 * 25u);
  vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(dir / "five.smg");
  EXPECT_EQ(listing.superblock.Blocks, vdecsmg::ListCramfsImage(dir / "one.smg").superblock.Blocks);
  std::map<std::string, std::uint64_t> offsets;
  for (std::size_t i = 0; i < listing.entries.size(); ++i)
    offsets[listing.PathOf(i)] = listing.entries[i].entry.DataOffset();
  EXPECT_EQ(offsets["b"], offsets["a"]);
  EXPECT_EQ(offsets["sub/c"], offsets["a"]);
  EXPECT_EQ(offsets["z"], offsets["a"]);
  EXPECT_NE(offsets["sub/other"], offsets["a"]);
  ExpectBothExtractorsGiveBack(dir / "five", dir / "five.smg", RunningAsRoot());
}

TEST(PackRoundTrip, FilesOfOneSizeAndOneCrcAreEachReadAFewTimesAndOnlyCopiesShare) {
  // 400 different files of 4 KiB with one CRC-32, and copies of three of them.
  constexpr int kFiles = 400;
  constexpr std::uint32_t kCrc = 0x1CEB00DA;
  TempDir dir;
  fs::create_directories(dir / "src" / "copies");
  std::uint64_t treeBytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    Bytes bytes = Pattern(4096, static_cast<std::uint8_t>(i));
    bytes[0] = static_cast<std::uint8_t>(i >> 8);
    ForceCrc32(bytes, kCrc);
    ASSERT_EQ(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())), kCrc);
    const std::string name = Numbered("f", i);
    WriteAll(dir / "src" / name, bytes);
    treeBytes += bytes.size();
    if (i % 150 == 7) {
      WriteAll(dir / "src" / "copies" / name, bytes);
      treeBytes += bytes.size();
    }
  }

  const std::uint64_t before = kHostCountsReads ? BytesRead() : 0;
  PackReports reports = PackRecording(dir / "src", dir / "image.smg");
  const std::uint64_t read = kHostCountsReads ? BytesRead() - before : 0;

  // Each file is read to find its likes, then for its pages; a copy once more with its
  // original. Comparing every pair of one CRC would read some 650 MB here.
  if (kHostCountsReads) {
    EXPECT_LE(read, 3 * treeBytes);
  }
  EXPECT_EQ(reports.summary.sharedData, 3u);
  const Bytes image = ReadAll(dir / "image.smg");
  const vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(dir / "image.smg");
  EXPECT_EQ(listing.ProblemTexts(), std::vector<std::string>{});
  std::map<std::string, std::uint64_t> offsets;
  std::set<std::uint64_t> distinct;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const vdecsmg::ListedEntry& e = listing.entries[i];
    if (e.entry.FileType() != vdecsmg::kTypeRegular) continue;
    const std::string path = listing.PathOf(i);
    EXPECT_EQ(StoredFileBytes(image, listing, e), ReadAll(dir / "src" / path)) << path;
    offsets[path] = e.entry.DataOffset();
    distinct.insert(e.entry.DataOffset());
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kFiles));
  for (const char* name : {"f7", "f157", "f307"}) EXPECT_EQ(offsets[std::string("copies/") + name], offsets[name]);
}

TEST(PackRoundTrip, NeitherEffortMakesAnImageLargerThanMkfsCramfsAndBestIsTheSmallest) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  // Images are padded to 4096 bytes, which hides differences of a few hundred: the bytes
  // stored before the padding are compared too.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool bestGains;  // whether near-optimal parsing finds more than zlib does
  } const cases[] = {
      // Lines too short for near-optimal parsing to find more: zlib's streams stay.
      {"3,000 text files of about 50 bytes", [](const fs::path& src) { MakeTinyFilesTree(src, 3000); }, false},
      {"1,000 files of noise of up to 7,000 bytes", [](const fs::path& src) { MakeManyFilesTree(src, 1000); }, false},
      {"text of few words, files of every size",
       [](const fs::path& src) {
         fs::create_directories(src);
         for (unsigned i = 0; i < 300; ++i) WriteAll(src / ("t" + std::to_string(i)), Words(i * i % 20000 + 1, i));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir / "src");
    MakeCramfs(dir / "src", dir / "mkfs.smg");
    PackRecording(dir / "src", dir / "default.smg");
    cramfs_pack::PackOptions best;
    best.compression = cramfs_pack::Effort::Best;
    PackRecording(dir / "src", dir / "best.smg", best);

    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> sizes;  // file, stored
    for (const char* name : {"mkfs", "default", "best"}) {
      const fs::path path = dir / (std::string(name) + ".smg");
      sizes[name] = {fs::file_size(path), StoredEnd(ReadAll(path), vdecsmg::ListCramfsImage(path))};
      std::cout << c.what << ": " << name << " " << sizes[name].first << " bytes, " << sizes[name].second
                << " stored\n";
    }
    EXPECT_LE(sizes["default"].first, sizes["mkfs"].first);
    EXPECT_LE(sizes["default"].second, sizes["mkfs"].second);
    EXPECT_LE(sizes["best"].first, sizes["default"].first);
    if (c.bestGains) {
      EXPECT_LT(sizes["best"].second, sizes["default"].second);
    } else {
      EXPECT_LE(sizes["best"].second, sizes["default"].second);
    }

    // The smallest image holds the same tree, every file's bytes included.
    const Bytes image = ReadAll(dir / "best.smg");
    const vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(dir / "best.smg");
    EXPECT_EQ(listing.ProblemTexts(), std::vector<std::string>{});
    EXPECT_TRUE(listing.CrcMatches());
    EXPECT_EQ(DiffFacts(WithoutFileContents(FactsOnDisk(dir / "src")), FactsInListing(listing, image)), "");
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
      const vdecsmg::ListedEntry& e = listing.entries[i];
      if (e.entry.FileType() == vdecsmg::kTypeRegular) {
        ASSERT_EQ(StoredFileBytes(image, listing, e), ReadAll(dir / "src" / listing.PathOf(i))) << listing.PathOf(i);
      }
    }
  }
}

}  // namespace
}  // namespace corvane::test
