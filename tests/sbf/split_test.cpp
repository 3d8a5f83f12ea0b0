#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "platform/folder_handle.h"
#include "platform/io_error.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"
#include "sbf/sbf_error.h"
#include "sbf/split.h"
#include "sbf_fixture.h"
#include "support/host.h"
#ifndef _WIN32
#include "support/file_size_cap.h"
#endif

namespace corvane::sbf {
namespace {

using test::Bytes;
using test::Cg;
using test::Rdl;
using test::Slice;
using test::TempDir;

struct Split {
  CodeGroupTable table;
  std::vector<int> progress;
};

Split DoSplit(const std::filesystem::path& file) {
  Split s;
  SplitSBF(s.table, file, [&](int p) { s.progress.push_back(p); });
  return s;
}

// A file of 256 descriptors, as a writer that takes them writes it: count bytes 00 01.
Bytes TableOf256() {
  std::vector<test::DescriptorFields> d;
  std::vector<Bytes> images;
  for (std::uint32_t i = 0; i < 256; ++i) {
    d.push_back(Cg(5, 0x100000 + 16 * i, 16));
    images.push_back(test::Pattern(16, static_cast<std::uint8_t>(i)));
  }
  return test::WellFormedSbf(d, images);
}

// Code group 0 (256 bytes), code group 1 (256 bytes), code group 2 (4096 bytes).
struct ThreeGroups {
  Bytes cg0 = test::Pattern(256, 1), cg1 = test::Pattern(256, 2), cg2 = test::Pattern(4096, 3);
  std::vector<test::DescriptorFields> d = {Cg(0, 0x0, 256), Cg(1, 0x100, 256), Cg(2, 0x10000, 4096)};
  Bytes file = test::WellFormedSbf(d, {cg0, cg1, cg2});
};

// n bytes that open with the magic number of a CRAMFS superblock, at `at` (0, or 4096
// behind the prefix's FFFFFFFF).
Bytes CramfsLike(std::size_t n, std::size_t at = 0) {
  Bytes b = test::Pattern(n, 7);
  if (at != 0) b[0] = b[1] = b[2] = b[3] = 0xFF;
  const std::uint8_t magic[] = {0x45, 0x3D, 0xCD, 0x28};
  std::copy(std::begin(magic), std::end(magic), b.begin() + static_cast<std::ptrdiff_t>(at));
  return b;
}

TEST(SplitSBF, WorkedLayoutGivesTheWorkingFolderAndTheTable) {
  TempDir dir;
  ThreeGroups g;
  ASSERT_EQ(g.file.size(), 5532u);
  test::WriteAll(dir / "phone.sbf", g.file);

  Split s = DoSplit(dir / "phone.sbf");

  const auto work = dir / "SMG";
  EXPECT_EQ(s.table.WorkingFolder, work);
  EXPECT_EQ(test::ReadAll(work / "SBFHeader.hdr"), Slice(g.file, 0, 866));
  EXPECT_EQ(test::ReadAll(work / "SBFData.dat"), Slice(g.file, 770, 96));
  EXPECT_EQ(test::ReadAll(work / "CG0_0x00000000.smg"), g.cg0);
  EXPECT_EQ(test::ReadAll(work / "CG1_0x00000100.smg"), g.cg1);
  EXPECT_EQ(test::ReadAll(work / "CG2_0x00010000.smg"), g.cg2);

  ASSERT_EQ(s.table.EntryCount(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.table.Entries[i].Descriptor.CGNumber, i);
    EXPECT_EQ(s.table.Entries[i].IsCramfs, 0);
  }
  EXPECT_EQ(s.table.Entries[2].FileName, work / "CG2_0x00010000.smg");
  Bytes raw(32);
  s.table.Entries[1].Descriptor.ToBytes(raw.data());
  EXPECT_EQ(raw, Slice(g.file, 802, 32));
  // Code group 0 reports nothing; code group 1 after its 256 bytes (1122 of 5532),
  // code group 2 after its 4096 bytes (5503 of 5532).
  EXPECT_EQ(s.progress, (std::vector<int>{20, 99}));
}

TEST(SplitSBF, CountZeroGivesAnEmptyTable) {
  TempDir dir;
  test::WriteAll(dir / "e.sbf", test::SbfFile({}, {}));
  Split s = DoSplit(dir / "e.sbf");
  EXPECT_EQ(s.table.EntryCount(), 0u);
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "SBFHeader.hdr").size(), 770u);
  EXPECT_TRUE(test::ReadAll(dir / "SMG" / "SBFData.dat").empty());
  EXPECT_TRUE(s.progress.empty());
}

TEST(SplitSBF, OnlyTheLowCountByteCounts) {
  TempDir dir;
  Bytes image = test::Pattern(16);
  Bytes file = test::WellFormedSbf({Cg(5, 0x1000, 16)}, {image});
  file[769] = 7;  // the high byte travels along, unread
  for (std::size_t i = 0; i < 768; ++i) file[i] = 0xA5;
  test::WriteAll(dir / "a.sbf", file);
  Split s = DoSplit(dir / "a.sbf");
  ASSERT_EQ(s.table.EntryCount(), 1u);
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG5_0x00001000.smg"), image);
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "SBFHeader.hdr"), Slice(file, 0, 802));

  // 256 descriptors are written as 00 01 and read back as none.
  test::WriteAll(dir / "b.sbf", TableOf256());
  EXPECT_EQ(DoSplit(dir / "b.sbf").table.EntryCount(), 0u);
}

TEST(SplitSBF, BlockSizesAroundOneBuffer) {
  struct Case {
    std::uint32_t size;
    std::size_t reports;
  } cases[] = {{0, 1}, {1, 1}, {1048575, 1}, {1048576, 2}, {1048577, 2}, {2 * 1048576 + 5, 3}};
  for (const auto& c : cases) {
    TempDir dir;
    Bytes image = test::Pattern(c.size, 9);
    test::WriteAll(dir / "f.sbf", test::WellFormedSbf({Rdl(1, 0x00020000u, c.size)}, {image}));
    Split s = DoSplit(dir / "f.sbf");
    EXPECT_EQ(test::ReadAll(dir / "SMG" / "RDL1_0x00020000.smg"), image) << c.size;
    EXPECT_EQ(s.table.Entries[0].IsCramfs, 0);
    EXPECT_EQ(s.progress.size(), c.reports) << c.size;
    for (std::size_t i = 1; i < s.progress.size(); ++i) EXPECT_LE(s.progress[i - 1], s.progress[i]);
    EXPECT_LE(s.progress.back(), 100);
  }
}

TEST(SplitSBF, ProgressCountsWholePiecesThenTheRemainder) {
  TempDir dir;
  // One block of 2 MiB + 100 bytes, then one of 1000 bytes.
  const std::uint32_t big = 2 * 1048576 + 100;
  test::WriteAll(dir / "p.sbf", test::WellFormedSbf({Cg(4, 0, big), Cg(6, 0x01000000, 1000)},
                                                    {test::Pattern(big), test::Pattern(1000)}));
  Split s = DoSplit(dir / "p.sbf");
  const double total = 834.0 + 29 + big + 29 + 1000;  // 834 = 770 + 2 descriptors
  auto pct = [&](double q) { return static_cast<int>(std::nearbyint(q / total * 100.0)); };
  std::vector<int> expected = {pct(834 + 1048576), pct(834 + 2 * 1048576), pct(834 + big), pct(834 + 29 + big + 1000)};
  EXPECT_EQ(s.progress, expected);
}

// The file ends 1.5 MiB into a block that claims 20 MiB: the first piece counts whole,
// the second half, the rest nothing, and the bar never runs over.
TEST(SplitSBF, ProgressOfABlockCutShortInsideItsPieces) {
  TempDir dir;
  const std::uint32_t claimed = 20 * 1048576 + 10;
  Bytes file = test::WellFormedSbf({Cg(4, 0, claimed)}, {test::Pattern(claimed)});
  const std::size_t cut = 802 + 17 + 1048576 + 524288;
  file.resize(cut);
  test::WriteAll(dir / "p.sbf", file);
  Split s = DoSplit(dir / "p.sbf");
  auto pct = [&](double q) { return static_cast<int>(std::nearbyint(q / static_cast<double>(cut) * 100.0)); };
  std::vector<int> expected = {pct(802 + 1048576)};
  for (int k = 1; k < 20; ++k) expected.push_back(pct(802 + 1048576 + 524288));
  expected.push_back(pct(802 + 1048576 + 524288));  // after the empty remainder
  EXPECT_EQ(s.progress, expected);
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG4_0x00000000.smg"), Slice(file, 802 + 17, 1048576 + 524288));
}

TEST(SplitSBF, SharedBlockTakesCodeGroupZerosSizeFromItsDescriptor) {
  TempDir dir;
  // Code group 0 claims 10 bytes; the block holds 30, so code group 1 gets 20,
  // whatever its own descriptor claims.
  Bytes block = test::Pattern(30);
  Bytes data = test::Block(30, 0, block);
  test::WriteAll(dir / "s.sbf", test::SbfFile({Cg(0, 0, 10), Cg(1, 10, 5)}, data));
  DoSplit(dir / "s.sbf");
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG0_0x00000000.smg"), Slice(block, 0, 10));
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG1_0x0000000A.smg"), Slice(block, 10, 20));
}

TEST(SplitSBF, CodeGroupZeroLargerThanOneBufferIsCopiedInPieces) {
  TempDir dir;
  const std::uint32_t size0 = 1048576 + 4000;
  Bytes cg0 = test::Pattern(size0, 4), cg1 = test::Pattern(300, 5);
  test::WriteAll(dir / "big0.sbf", test::WellFormedSbf({Cg(0, 0, size0), Cg(1, size0, 300)}, {cg0, cg1}));
  DoSplit(dir / "big0.sbf");
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG0_0x00000000.smg"), cg0);
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG1_0x00100FA0.smg"), cg1);
}

TEST(SplitSBF, CodeGroupOneWithoutCodeGroupZeroOwnsTheWholeBlock) {
  TempDir dir;
  Bytes image = test::Pattern(64);
  test::WriteAll(dir / "c1.sbf", test::SbfFile({Cg(1, 0x40, 64)}, test::Block(64, 0x40, image)));
  DoSplit(dir / "c1.sbf");
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG1_0x00000040.smg"), image);
}

TEST(SplitSBF, CodeGroupZeroWithoutCodeGroupOneGetsARowButNoFile) {
  TempDir dir;
  Bytes image = test::Pattern(20);
  test::WriteAll(dir / "c0.sbf", test::SbfFile({Cg(0, 0, 8), Cg(2, 0x100, 20)}, test::Block(20, 0x100, image)));
  Split s = DoSplit(dir / "c0.sbf");
  EXPECT_EQ(s.table.EntryCount(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir / "SMG" / "CG0_0x00000000.smg"));
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG2_0x00000100.smg"), image);
}

// What tells an SBF file from any other: the header area and count, the whole table and
// the first block's header with its fixed prefix. Anything else is refused before a file
// or folder is written or moved aside, by a split and by a read in place alike.
TEST(SplitSBF, NotAnSbfFileIsRefusedBeforeAnythingIsWritten) {
  ThreeGroups g;
  Bytes badPrefix = g.file;
  badPrefix[866] = 0x03;
  Bytes cramfs = CramfsLike(8192);
  cramfs[768] = 5;  // a count whose table fits, the first block's header behind it junk
  const std::string three = "the first block's header at offset 866 (behind a table of 3 descriptors)";
  struct Case {
    const char* name;
    Bytes file;
    std::string why;
  } cases[] = {
      {"an empty file", {}, "it holds 0 bytes, fewer than the 770 of an SBF file's header area and count"},
      {"a file ending inside the count", Slice(g.file, 0, 769),
       "it holds 769 bytes, fewer than the 770 of an SBF file's header area and count"},
      {"a table that runs past the end", Slice(g.file, 0, 865),
       "its count byte (at offset 768) says 3 descriptors, whose table needs 866 bytes, but it holds 865"},
      {"a file ending at its table", Slice(g.file, 0, 866), "it ends at offset 866, before the 17 bytes of " + three},
      {"a file ending inside the first block's header", Slice(g.file, 0, 882),
       "it ends at offset 882, before the 17 bytes of " + three},
      {"a first block that opens with other bytes", badPrefix,
       three + " starts with 030000000000030201, not with 020000000000030201"},
      {"a count of 0 with bytes behind it", test::SbfFile({}, Bytes(9000, 0)),
       "its count byte (at offset 768) is 0, yet 9000 bytes follow the count; the first block's header at offset 8962 "
       "(behind a table of 256 descriptors, which a count byte of 0 stands for) starts with 000000000000000000, not "
       "with 020000000000030201"},
      {"a count of 0 with a few bytes behind it", test::SbfFile({}, Bytes(100, 0)),
       "its count byte (at offset 768) is 0, yet 100 bytes follow the count; it ends at offset 870, before the 17 "
       "bytes of the first block's header at offset 8962 (behind a table of 256 descriptors, which a count byte of 0 "
       "stands for)"},
      {"bytes behind a table of code groups 0 alone", test::SbfFile({Cg(0, 0, 8)}, Bytes(40, 1)),
       "no block is owned by its 1 descriptor (code group 0 owns none), yet 40 bytes follow the table"},
      {"a CRAMFS image", cramfs,
       "the first block's header at offset 930 (behind a table of 5 descriptors) starts with " +
           HexBytesText(std::span(cramfs).subspan(930, 9)) + ", not with 020000000000030201"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::WriteAll(dir / "x.sbf", c.file);
    std::filesystem::create_directory(dir / "SMG");
    test::WriteAll(dir / "SMG" / "mine", {1, 2, 3});
    const std::string expected = (dir / "x.sbf").string() + " is not an SBF file: " + c.why + ".";
    CodeGroupTable table;
    for (const bool split : {true, false}) {
      try {
        if (split)
          SplitSBF(table, dir / "x.sbf", nullptr);
        else
          ReadSBFTable(table, dir / "x.sbf");
        ADD_FAILURE() << c.name << ": taken for an SBF file";
      } catch (const SbfError& e) {
        EXPECT_EQ(std::string(e.what()), expected) << c.name;
      }
    }
    EXPECT_EQ(table.EntryCount(), 0u) << c.name;
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      names.insert(std::filesystem::relative(e.path(), dir.path()).generic_string());
    EXPECT_EQ(names, (std::set<std::string>{"x.sbf", "SMG", "SMG/mine"})) << c.name;
  }
}

// Files that look odd but are SBF files split: no descriptors at all, a code group 0 that
// owns no block, fields that disagree with the images, damage behind the first block.
TEST(SplitSBF, OddButSoundFilesAreNotTakenForOthers) {
  ThreeGroups g;
  Bytes disagreeing = g.file;
  disagreeing[770 + 28] ^= 0xFF;     // CG0's Checksum
  disagreeing[802 + 12] ^= 0xFF;     // CG1's ImageHeader
  disagreeing[866 + 9 + 3] ^= 0x01;  // the first block's BlockLength
  disagreeing[1407 + 3] ^= 0xFF;     // the last block's prefix
  const Bytes files[] = {test::SbfFile({}, {}), test::SbfFile({Cg(0, 0, 8)}, {}), disagreeing, TableOf256()};
  for (const Bytes& file : files) {
    TempDir dir;
    test::WriteAll(dir / "x.sbf", file);
    CodeGroupTable table;
    EXPECT_NO_THROW(SplitSBF(table, dir / "x.sbf", nullptr)) << file.size();
    EXPECT_TRUE(std::filesystem::exists(dir / "SMG" / kHeaderFileName)) << file.size();
    EXPECT_NO_THROW(ReadSBFTable(table, dir / "x.sbf")) << file.size();
  }
}

// Only the first block's prefix is looked at: it tells an SBF file (see NotAnSbfFile...).
TEST(SplitSBF, AnythingInHeaderPrefixAndTrailerLeavesTheResultAlone) {
  TempDir dir;
  ThreeGroups g;
  Bytes damaged = g.file;
  for (std::size_t at : {879u, 1395u, 1400u, 1406u, 1407u, 1411u, 5520u, 5531u}) damaged[at] ^= 0x5A;
  test::WriteAll(dir / "d.sbf", damaged);
  DoSplit(dir / "d.sbf");
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG0_0x00000000.smg"), g.cg0);
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG1_0x00000100.smg"), g.cg1);
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG2_0x00010000.smg"), g.cg2);
}

TEST(SplitSBF, TruncatedFilesGiveShortImagesAndNoError) {
  ThreeGroups g;
  // Cut behind the first block's header, inside: code group 0's bytes, code group 1's
  // bytes, the second block's header, code group 2's bytes, the last trailer. (Cut any
  // earlier, the file cannot be told from any other: NotAnSbfFile...)
  for (std::size_t cut : {883u, 1000u, 1200u, 1410u, 3000u, 5525u}) {
    TempDir dir;
    test::WriteAll(dir / "t.sbf", Slice(g.file, 0, cut));
    Split s;
    ASSERT_NO_THROW(s = DoSplit(dir / "t.sbf")) << cut;
    EXPECT_EQ(s.table.EntryCount(), 3u) << cut;
    for (const auto& e : s.table.Entries) {
      if (!std::filesystem::exists(e.FileName)) continue;
      EXPECT_LE(std::filesystem::file_size(e.FileName), 4096u) << cut;
    }
    for (int p : s.progress) EXPECT_LE(p, 100) << cut;
  }
  TempDir dir;
  test::WriteAll(dir / "t.sbf", Slice(g.file, 0, 1000));
  DoSplit(dir / "t.sbf");
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG0_0x00000000.smg"), Slice(g.cg0, 0, 1000 - 883));
  EXPECT_TRUE(test::ReadAll(dir / "SMG" / "CG1_0x00000100.smg").empty());
  EXPECT_TRUE(test::ReadAll(dir / "SMG" / "CG2_0x00010000.smg").empty());
}

TEST(SplitSBF, HugeBlockLengthPastTheEndYieldsAShortImage) {
  TempDir dir;
  Bytes data = test::Block(10, 0, test::Pattern(10));
  data[9] = data[10] = data[11] = data[12] = 0xFF;  // BlockLength 0xFFFFFFFF
  test::WriteAll(dir / "h.sbf", test::SbfFile({Cg(9, 0, 10), Cg(10, 0, 10)}, data));
  Split s = DoSplit(dir / "h.sbf");
  EXPECT_EQ(std::filesystem::file_size(dir / "SMG" / "CG9_0x00000000.smg"), 10u + 12u);
  EXPECT_EQ(std::filesystem::file_size(dir / "SMG" / "CG10_0x00000000.smg"), 0u);
  for (int p : s.progress) EXPECT_LE(p, 100);
}

TEST(SplitSBF, SplittingTwiceGivesTheSameFilesAndTable) {
  TempDir dir;
  ThreeGroups g;
  test::WriteAll(dir / "x.sbf", g.file);
  Split a = DoSplit(dir / "x.sbf");
  Bytes cg2 = test::ReadAll(dir / "SMG" / "CG2_0x00010000.smg");
  Split b = DoSplit(dir / "x.sbf");
  ASSERT_EQ(a.table.EntryCount(), b.table.EntryCount());
  for (std::size_t i = 0; i < a.table.Entries.size(); ++i) {
    EXPECT_EQ(a.table.Entries[i].Descriptor, b.table.Entries[i].Descriptor);
    EXPECT_EQ(a.table.Entries[i].FileName, b.table.Entries[i].FileName);
  }
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG2_0x00010000.smg"), cg2);
  EXPECT_EQ(a.progress, b.progress);
}

// An SMG that holds anything but this split's files with this split's bytes goes aside
// whole, to the first free SMG.<n>, before anything is written; the same file split
// again finds its own files and writes none of them twice.
TEST(SplitSBF, EarlierWorkInSmgGoesAsideWholeUnlessItIsThisSplitsOwn) {
  namespace fs = std::filesystem;
  ThreeGroups g;
  const Bytes otherCg = test::Pattern(300, 9);
  const Bytes other = test::WellFormedSbf({Cg(7, 0x700000, 300)}, {otherCg});
  const std::string cg2 = "CG2_0x00010000.smg";
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> before;  // after a first split of x.sbf
    std::optional<std::string> aside;
    std::string keptFile;  // a file that must be in the folder aside, as it was
  } cases[] = {
      {"nothing there yet", [](const fs::path& d) { fs::remove_all(d / "SMG"); }, std::nullopt, ""},
      {"an empty SMG",
       [](const fs::path& d) {
         fs::remove_all(d / "SMG");
         fs::create_directory(d / "SMG");
       },
       std::nullopt, ""},
      {"the same file again, unedited", [](const fs::path&) {}, std::nullopt, ""},
      {"the same file again, one image deleted: it is written anew",
       [&](const fs::path& d) { fs::remove(d / "SMG" / cg2); }, std::nullopt, ""},
      {"an image edited in place, same size",
       [&](const fs::path& d) {
         Bytes edited = g.cg2;
         edited[4000] ^= 0xFF;
         test::WriteAll(d / "SMG" / cg2, edited);
       },
       "SMG.1", cg2},
      {"an image grown by a byte",
       [&](const fs::path& d) {
         Bytes grown = g.cg2;
         grown.push_back(0);
         test::WriteAll(d / "SMG" / cg2, grown);
       },
       "SMG.1", cg2},
      {"another firmware's images",
       [&](const fs::path& d) {
         fs::remove_all(d / "SMG");
         test::WriteAll(d / "y.sbf", other);
         CodeGroupTable t;
         SplitSBF(t, d / "y.sbf", nullptr);
       },
       "SMG.1", "CG7_0x00700000.smg"},
      {"a tree extracted into SMG",
       [](const fs::path& d) {
         fs::create_directories(d / "SMG" / "rootCG2" / "etc");
         test::WriteAll(d / "SMG" / "rootCG2" / "etc" / "motd", {1});
       },
       "SMG.1", "rootCG2/etc/motd"},
      {"a packed image beside the split's, SMG.1 and SMG.2 taken",
       [](const fs::path& d) {
         test::WriteAll(d / "SMG" / "CG2_0x00010000_1.smg", {2});
         fs::create_directory(d / "SMG.1");
         test::WriteAll(d / "SMG.2", {3});
       },
       "SMG.3", "CG2_0x00010000_1.smg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::WriteAll(dir / "x.sbf", g.file);
    CodeGroupTable table;
    SplitSBF(table, dir / "x.sbf", nullptr);
    // Stamped in the past, so that a file written again shows it.
    for (const auto& e : fs::directory_iterator(dir / "SMG"))
      fs::last_write_time(e.path(), fs::last_write_time(e.path()) - std::chrono::hours(1));
    c.before(dir.path());
    std::map<std::string, fs::file_time_type> stamps;
    if (fs::is_directory(dir / "SMG"))
      for (const auto& e : fs::directory_iterator(dir / "SMG"))
        stamps[e.path().filename().string()] = e.last_write_time();
    const Bytes kept = c.keptFile.empty() ? Bytes{} : test::ReadAll(dir / "SMG" / c.keptFile);

    Split s = DoSplit(dir / "x.sbf");
    const SplitOutcome outcome = SplitSBF(s.table, dir / "x.sbf", nullptr);  // and once more: nothing moves

    // The new SMG holds this split's files and nothing else, whatever happened.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "SMG")) names.insert(e.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"SBFHeader.hdr", "SBFData.dat", "CG0_0x00000000.smg", "CG1_0x00000100.smg", cg2}));
    EXPECT_EQ(test::ReadAll(dir / "SMG" / cg2), g.cg2);
    EXPECT_EQ(test::ReadAll(dir / "SMG" / "SBFData.dat"), Slice(g.file, 770, 96));
    EXPECT_TRUE(outcome.movedAside.empty()) << outcome.movedAside;
    if (c.aside) {
      EXPECT_EQ(test::ReadAll(dir / *c.aside / c.keptFile), kept);
    } else {
      // Nothing went aside, and the files that were there were not written again.
      EXPECT_FALSE(fs::exists(dir / "SMG.1"));
      for (const auto& [name, stamp] : stamps) EXPECT_EQ(fs::last_write_time(dir / "SMG" / name), stamp) << name;
    }
  }
}

// The first of the two splits in the case above tells where the folder went.
TEST(SplitSBF, TheOutcomeSaysWhereTheEarlierSmgWent) {
  TempDir dir;
  test::WriteAll(dir / "x.sbf", ThreeGroups().file);
  test::WriteAll(dir / "y.sbf", test::WellFormedSbf({Cg(7, 0x700000, 30)}, {test::Pattern(30, 7)}));
  CodeGroupTable table;
  EXPECT_TRUE(SplitSBF(table, dir / "x.sbf", nullptr).movedAside.empty());
  EXPECT_EQ(SplitSBF(table, dir / "y.sbf", nullptr).movedAside, dir / "SMG.1");
  EXPECT_EQ(SplitSBF(table, dir / "x.sbf", nullptr).movedAside, dir / "SMG.2");
  EXPECT_TRUE(std::filesystem::exists(dir / "SMG.1" / "CG2_0x00010000.smg"));
  EXPECT_TRUE(std::filesystem::exists(dir / "SMG.2" / "CG7_0x00700000.smg"));
}

// A link at SMG is never followed nor moved: the split stops, and what it points at stays.
TEST(SplitSBF, AnSmgThatIsALinkStaysAnError) {
  CORVANE_LINUX_ONLY("wine cannot make a Windows symbolic link");
  TempDir dir;
  test::WriteAll(dir / "x.sbf", ThreeGroups().file);
  std::filesystem::create_directory(dir / "elsewhere");
  test::WriteAll(dir / "elsewhere" / "mine", {1});
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "SMG");
  CodeGroupTable table;
  try {
    SplitSBF(table, dir / "x.sbf", nullptr);
    ADD_FAILURE() << "split through a link";
  } catch (const platform::BlockedEntry& e) {
    EXPECT_EQ(e.obstacle(), platform::Obstacle::Link);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "SMG"));
  EXPECT_FALSE(std::filesystem::exists(dir / "SMG.1"));
  EXPECT_EQ(test::ReadAll(dir / "elsewhere" / "mine"), Bytes{1});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "elsewhere"), {}), 1);
}

// The file-system type is what each image holds, whatever the code group's number, for
// a split and a table read in place alike; code group 0's image is found in the block it
// shares with code group 1.
TEST(SplitSBF, RowsAreCramfsByWhatTheirImagesHold) {
  struct Row {
    test::DescriptorFields fields;
    Bytes image;
    std::uint8_t isCramfs;
  } rows[] = {
      {Rdl(1, 0x20000, 100), CramfsLike(100), 1},
      {Cg(0, 0x0, 80), CramfsLike(80), 1},
      {Cg(1, 0x50, 100), test::Pattern(100, 1), 0},
      {Cg(34, 0x900000, 100), test::Pattern(100, 2), 0},
      {Cg(37, 0x800000, 75), CramfsLike(75), 0},  // too short for a superblock
      {Cg(50, 0xA00000, 4096 + 76), CramfsLike(4096 + 76, 4096), 1},
  };
  std::vector<test::DescriptorFields> fields;
  std::vector<Bytes> images;
  for (const Row& r : rows) {
    fields.push_back(r.fields);
    images.push_back(r.image);
  }
  TempDir dir;
  test::WriteAll(dir / "r.sbf", test::WellFormedSbf(fields, images));
  Split s = DoSplit(dir / "r.sbf");
  CodeGroupTable inPlace;
  ReadSBFTable(inPlace, dir / "r.sbf");
  ASSERT_EQ(s.table.EntryCount(), std::size(rows));
  ASSERT_EQ(inPlace.EntryCount(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(s.table.Entries[i].IsCramfs, rows[i].isCramfs) << i;
    EXPECT_EQ(inPlace.Entries[i].IsCramfs, rows[i].isCramfs) << i;
  }
}

int FailureCode(const std::filesystem::path& file) {
  CodeGroupTable table;
  try {
    SplitSBF(table, file, nullptr);
  } catch (const platform::IoError& e) {
    return e.code();
  }
  return 0;
}

TEST(SplitSBF, FailuresCarryTheirIoCode) {
  TempDir dir;
  EXPECT_EQ(FailureCode(dir / "missing.sbf"), platform::kFileNotFound);
  std::filesystem::create_directory(dir / "folder.sbf");
  EXPECT_EQ(FailureCode(dir / "folder.sbf"), platform::kFileAccessDenied);

  // A file named SMG where the working folder should go: the folder cannot be made.
  TempDir other;
  test::WriteAll(other / "SMG", {1});
  test::WriteAll(other / "x.sbf", ThreeGroups().file);
  EXPECT_EQ(FailureCode(other / "x.sbf"), platform::kFileAccessDenied);
  EXPECT_EQ(test::ReadAll(other / "SMG"), Bytes{1});
}

TEST(SplitSBF, AFailureKeepsTheRowsSoFarAndDropsTheOldOnes) {
  CORVANE_LINUX_ONLY("Windows caps no file sizes (RLIMIT_FSIZE) to stand in for a full disk");
#ifndef _WIN32
  TempDir dir, other;
  ThreeGroups g;
  test::WriteAll(dir / "x.sbf", g.file);
  test::WriteAll(other / "y.sbf", test::WellFormedSbf({Cg(7, 0x700000, 10)}, {test::Pattern(10, 7)}));
  CodeGroupTable table;
  SplitSBF(table, other / "y.sbf", nullptr);
  try {
    // Code group 2's 4096 bytes pass the cap, as on a full disk; the files before it do not.
    test::FileSizeCap cap(1000);
    SplitSBF(table, dir / "x.sbf", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code(), platform::kDiskFull);
    EXPECT_EQ(e.path(), dir / "SMG" / "CG2_0x00010000.smg");
  }
  EXPECT_EQ(table.EntryCount(), 3u);
  EXPECT_EQ(table.Entries[0].Descriptor.CGNumber, 0);
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "CG1_0x00000100.smg"), g.cg1);
#endif
}

}  // namespace
}  // namespace corvane::sbf

namespace corvane::sbf {
namespace {

TEST(SplitSBF, TellsWhetherTheFileWasCutShort) {
  ThreeGroups g;
  struct Case {
    std::size_t length;
    bool cutShort;
  } cases[] = {{883, true}, {1400, true}, {5531, true}, {5532, false}};
  for (const auto& c : cases) {
    TempDir dir;
    test::WriteAll(dir / "c.sbf", Slice(g.file, 0, c.length));
    CodeGroupTable table;
    SplitOutcome outcome = SplitSBF(table, dir / "c.sbf", nullptr);
    EXPECT_EQ(outcome.CutShort(), c.cutShort) << c.length;
    EXPECT_EQ(outcome.fileSize, c.length);
  }
  TempDir dir;
  Bytes longer = g.file;
  longer.resize(6000, 0);  // bytes behind the last block are no shortage
  test::WriteAll(dir / "l.sbf", longer);
  CodeGroupTable table;
  EXPECT_EQ(SplitSBF(table, dir / "l.sbf", nullptr).claimedSize, 5532u);
}

}  // namespace
}  // namespace corvane::sbf

namespace corvane::sbf {
namespace {

struct Warning {
  std::string title, text;
};

TEST(SplitSBF, EqualNamesGetDistinctFilesAndSaveBackEveryImage) {
  TempDir dir;
  const Bytes a = test::Pattern(300, 1), b = test::Pattern(20, 2), c = test::Pattern(40, 3), d = test::Pattern(50, 4);
  Bytes file = test::ListedSbf({Rdl(1, 0x20000, 300), Cg(5, 0x100000, 20), Rdl(1, 0x20000, 40), Cg(5, 0x100000, 50)},
                               {a, b, c, d});
  test::WriteAll(dir / "dup.sbf", file);
  CodeGroupTable table;
  std::vector<Warning> warnings;
  SplitSBF(table, dir / "dup.sbf", nullptr, [&](const std::string& title, const std::string& text) {
    warnings.push_back({title, text});
  });

  const auto work = dir / "SMG";
  ASSERT_EQ(table.EntryCount(), 4u);
  EXPECT_EQ(table.Entries[2].FileName, work / "RDL1_0x00020000_2.smg");
  EXPECT_EQ(table.Entries[3].FileName, work / "CG5_0x00100000_2.smg");
  EXPECT_EQ(test::ReadAll(work / "RDL1_0x00020000.smg"), a);
  EXPECT_EQ(test::ReadAll(work / "CG5_0x00100000.smg"), b);
  EXPECT_EQ(test::ReadAll(work / "RDL1_0x00020000_2.smg"), c);
  EXPECT_EQ(test::ReadAll(work / "CG5_0x00100000_2.smg"), d);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].title, "Image name taken");
  EXPECT_EQ(warnings[1].text,
            "descriptor 3 (CG5 at 00100000) gives the name CG5_0x00100000.smg of descriptor 1; "
            "its image is written to CG5_0x00100000_2.smg");

  // The suffix lies behind the address, so the names still read as the same entry.
  CodeGroupTable added;
  AddCodeGroup(added, work / "CG5_0x00100000_2.smg");
  EXPECT_EQ(added.Entries[0].Descriptor.CGNumber, 5);
  EXPECT_EQ(static_cast<std::uint32_t>(added.Entries[0].Descriptor.StartAddr), 0x100000u);

  AssembleSBF(table, dir / "out.sbf", nullptr);
  Bytes saved = test::ReadAll(dir / "out.sbf");
  EXPECT_EQ(Slice(saved, 768, saved.size() - 768), Slice(file, 768, file.size() - 768));
}

TEST(SplitSBF, AFolderAnotherRunWorksInIsLeftAlone) {
  TempDir dir;
  test::WriteAll(dir / "x.sbf", ThreeGroups().file);
  platform::FolderHandle held = platform::FolderHandle::OpenRoot(dir.path(), "SMG");
  held.Lock();
  CodeGroupTable table;
  EXPECT_THROW(SplitSBF(table, dir / "x.sbf", nullptr), platform::FolderBusy);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "SMG"));
  EXPECT_EQ(table.EntryCount(), 0u);
}

TEST(SplitSBF, RowsRememberWhichImagesTheSplitWrote) {
  TempDir dir;
  // Code group 0 without its code group 1 gets a row but no file.
  test::WriteAll(dir / "c0.sbf",
                 test::SbfFile({Cg(0, 0, 8), Cg(2, 0x100, 20)}, test::Block(20, 0x100, test::Pattern(20))));
  CodeGroupTable table;
  SplitSBF(table, dir / "c0.sbf", nullptr);
  EXPECT_FALSE(table.Entries[0].MadeBySplit);
  EXPECT_TRUE(table.Entries[1].MadeBySplit);
}

// A table read in place holds the rows a split gives, and each row's range holds the
// bytes the split writes, for whole files, files cut short and odd pairings alike.
TEST(ReadSBFTable, GivesTheSplitsRowsWithRangesOfTheFileAndWritesNothing) {
  ThreeGroups g;
  const Bytes orphan0 = test::SbfFile({Cg(0, 0, 8), Cg(2, 0x100, 20)}, test::Block(20, 0x100, test::Pattern(20)));
  const Bytes shared = test::SbfFile({Cg(0, 0, 10), Cg(1, 10, 5)}, test::Block(30, 0, test::Pattern(30)));
  const std::vector<Bytes> files = {g.file, Slice(g.file, 0, 1000), Slice(g.file, 0, 890), orphan0,
                                    shared, test::SbfFile({}, {})};
  for (std::size_t k = 0; k < files.size(); ++k) {
    TempDir split, read;
    test::WriteAll(split / "f.sbf", files[k]);
    test::WriteAll(read / "f.sbf", files[k]);
    CodeGroupTable byFiles, inPlace;
    const SplitOutcome a = SplitSBF(byFiles, split / "f.sbf", nullptr);
    const SplitOutcome b = ReadSBFTable(inPlace, read / "f.sbf");
    EXPECT_EQ(a.fileSize, b.fileSize) << k;
    EXPECT_EQ(a.claimedSize, b.claimedSize) << k;
    EXPECT_TRUE(inPlace.WorkingFolder.empty());
    ASSERT_EQ(byFiles.EntryCount(), inPlace.EntryCount()) << k;
    for (std::size_t i = 0; i < inPlace.Entries.size(); ++i) {
      const TCGEntry& row = inPlace.Entries[i];
      EXPECT_EQ(row.Descriptor, byFiles.Entries[i].Descriptor) << k << " row " << i;
      EXPECT_EQ(row.IsCramfs, byFiles.Entries[i].IsCramfs);
      EXPECT_EQ(row.FileName, read / "f.sbf");
      EXPECT_FALSE(row.MadeBySplit);
      ASSERT_TRUE(row.Range.has_value());
      const Bytes written = byFiles.Entries[i].MadeBySplit ? test::ReadAll(byFiles.Entries[i].FileName) : Bytes{};
      EXPECT_EQ(Slice(files[k], std::min<std::size_t>(row.Range->offset, files[k].size()), row.Range->length), written)
          << k << " row " << i;
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(read.path())) ++entries;
    EXPECT_EQ(entries, 1u) << k;
  }
}

}  // namespace
}  // namespace corvane::sbf
