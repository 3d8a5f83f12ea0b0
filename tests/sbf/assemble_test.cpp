/*
 * Saves code-group tables with AssembleSBF and compares the resulting files byte for byte with
 * files built by the fixture. Most tests write images into a temporary folder, fill a
 * CodeGroupTable with Row, SplitSBF, ReadSBFTable or AddCodeGroup, save, and read the target back.
 * The clock is injected, so the date in the header area is the same on each run. Failure tests use
 * the progress callback to disturb a save halfway, then check the exception, the old target and
 * the number of entries left in the folder. Offsets follow one layout: 768 header bytes, 2 count
 * bytes, 32 bytes per descriptor, then blocks of 17 header bytes, image and 12 trailer bytes.
 */
#include <gtest/gtest.h>

#include <utility>

#include "platform/file.h"
#include "platform/folder_handle.h"
#include "platform/io_error.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"
#include "sbf/sbf_error.h"
#include "sbf/split.h"
#include "sbf_fixture.h"

namespace corvane::sbf {
namespace {

using test::Bytes;
using test::Cg;
using test::Rdl;
using test::Slice;
using test::TempDir;

// The fourth field is the weekday counted from Sunday = 1, so 3 is Tuesday; hour, minute and
// second follow it. It has to agree with the date, as ExpectedHeaderArea spells out "Tue March
// 05".
platform::LocalDateTime FixedClock() { return {2024, 3, 5, 3, 14, 7, 9}; }

// The header area every assembled file carries, dated by FixedClock.
Bytes ExpectedHeaderArea() {
  // Starts from zeros, so whatever the texts below do not cover must be zero in the saved file
  // too, including the rest of each text field.
  Bytes h(768, 0);
  auto put = [&](std::size_t at, const std::string& s) {
    std::copy(s.begin(), s.end(), h.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0, "Multi-Interface");
  put(256, "3.50");
  put(288, "2.00");
  put(320, "Tue March 05 14:07:09 2024");
  put(448, "Multi-Interface Super File CSF");
  h[718] = 2;
  return h;
}

// A row as listing its image leaves it: its Checksum and header taken from the image.
TCGEntry Row(const test::DescriptorFields& fields, const std::filesystem::path& file, const Bytes& image) {
  // The image has to be on disk before the save, which reads it through the entry's file name.
  // Calling Row again with the same path would replace the image of the earlier row.
  test::WriteAll(file, image);
  Bytes raw = test::ListedDescriptorBytes(fields, image);
  return {TCGDescriptor::FromBytes(raw.data()), 0, file};
}

// What one successful save leaves: the whole target file, and the percentages in the order the
// progress callback received them.
struct Assembled {
  Bytes file;
  std::vector<int> progress;
};

// Saves without a warning callback, so a test that expects warnings has to call AssembleSBF
// itself. Exceptions pass through to the caller, and the target is read only after the save has
// returned.
Assembled DoAssemble(const CodeGroupTable& table, const std::filesystem::path& target) {
  Assembled a;
  AssembleSBF(
      table, target, [&](int p) { a.progress.push_back(p); }, {}, FixedClock);
  a.file = test::ReadAll(target);
  return a;
}

// Counts direct children only, subfolders as one each. Tests use it to notice a temporary file
// left beside the target.
std::size_t EntriesIn(const std::filesystem::path& folder) {
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++entries;
  return entries;
}

// Computes the expected Checksum independently of the fixture: the sum of all bytes modulo 2^16.
// For example, 64 bytes of value 1 give 0x0040, and raising one of them to 9 gives 0x0048.
std::uint16_t Checksum16(const Bytes& image) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : image) sum += b;
  return static_cast<std::uint16_t>(sum);
}

// Pins the fixed parts of the text: a three-letter weekday, the full month name, two-digit day and
// a 24-hour time with leading zeros. Weekday 7 is Saturday and 1 is Sunday, so the numbering
// starts at 1, not 0.
TEST(SBFDateText, Examples) {
  EXPECT_EQ(SBFDateText(2024, 3, 5, 3, 14, 7, 9), "Tue March 05 14:07:09 2024");
  EXPECT_EQ(SBFDateText(2007, 1, 1, 2, 9, 5, 3), "Mon January 01 09:05:03 2007");
  EXPECT_EQ(SBFDateText(2026, 9, 30, 4, 23, 59, 59), "Wed September 30 23:59:59 2026");
  EXPECT_EQ(SBFDateText(2025, 5, 10, 7, 0, 0, 0), "Sat May 10 00:00:00 2025");
  EXPECT_EQ(SBFDateText(2025, 5, 11, 1, 10, 10, 10).substr(0, 3), "Sun");
}

// With no rows, the file is the 768-byte header area plus the two count bytes, 770 in all.
// Progress stays silent, as there are no image bytes to take a percentage of.
TEST(AssembleSBF, EmptyTableGivesTheBareHeader) {
  TempDir dir;
  Assembled a = DoAssemble(CodeGroupTable{}, dir / "e.sbf");
  ASSERT_EQ(a.file.size(), 770u);
  EXPECT_EQ(Slice(a.file, 0, 768), ExpectedHeaderArea());
  EXPECT_EQ(a.file[768], 0);
  EXPECT_EQ(a.file[769], 0);
  EXPECT_TRUE(a.progress.empty());
}

// The size is 770 + 32 + 17 + 16 + 12 = 847, so the block starts at 802, its image at 819 and its
// trailer at 835.
TEST(AssembleSBF, OneRowGivesThe847ByteFile) {
  TempDir dir;
  CodeGroupTable table;
  table.Entries.push_back(Row(Cg(5, 0x00100000u, 16), dir / "CG5.smg", Bytes(16, 0xFF)));
  Assembled a = DoAssemble(table, dir / "o.sbf");
  ASSERT_EQ(a.file.size(), 847u);
  EXPECT_EQ(Slice(a.file, 768, 2), (Bytes{1, 0}));
  EXPECT_EQ(Slice(a.file, 770, 32), test::ListedDescriptorBytes(Cg(5, 0x00100000u, 16), Bytes(16, 0xFF)));
  // The last eight bytes are big-endian: length 00 00 00 10 (16), then address 00 10 00 00.
  EXPECT_EQ(Slice(a.file, 802, 17), (Bytes{0x02, 0, 0, 0, 0, 0, 0x03, 0x02, 0x01, 0, 0, 0, 0x10, 0, 0x10, 0, 0}));
  // The trailer opens with 0x1013 = 4115. That equals the image's sum, 16 * 255 = 4080, plus 35,
  // the sum of the block header's last ten bytes (2 + 1 + 16 + 16).
  EXPECT_EQ(Slice(a.file, 835, 12), (Bytes{0x00, 0x00, 0x10, 0x13, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03}));
  EXPECT_EQ(a.progress, (std::vector<int>{100}));
}

// Code groups 0 and 1 share one block, so three rows need only two block frames: 770 + 3 * 32 + 29
// + 512 + 29 + 4096 = 5532.
TEST(AssembleSBF, SharedBlockLayoutOfThreeGroups) {
  TempDir dir;
  Bytes cg0 = test::Pattern(256, 1), cg1 = test::Pattern(256, 2), cg2 = test::Pattern(4096, 3);
  std::vector<test::DescriptorFields> d = {Cg(0, 0, 256), Cg(1, 0x100, 256), Cg(2, 0x10000, 4096)};
  CodeGroupTable table;
  table.Entries = {Row(d[0], dir / "a", cg0), Row(d[1], dir / "b", cg1), Row(d[2], dir / "c", cg2)};
  Assembled a = DoAssemble(table, dir / "l.sbf");
  Bytes expected = test::ListedSbf(d, {cg0, cg1, cg2});
  ASSERT_EQ(a.file.size(), 5532u);
  EXPECT_EQ(Slice(a.file, 768, 5532 - 768), Slice(expected, 768, 5532 - 768));
  EXPECT_EQ(Slice(a.file, 0, 768), ExpectedHeaderArea());
  // After code group 0's piece, after code group 1's, after code group 2's, of 4608 bytes.
  EXPECT_EQ(a.progress, (std::vector<int>{6, 11, 100}));
}

// Images are copied in pieces of 1 MiB (1048576 bytes) with one progress call after each. One byte
// more than a buffer makes a second piece, and 100 appears twice because 1048576 of 1048577
// already rounds to 100. An empty image has no piece and so no call, yet its block is still
// written with all 29 frame bytes.
TEST(AssembleSBF, PiecesAroundOneBufferAndEmptyImages) {
  struct Case {
    std::uint32_t size;
    std::vector<int> progress;
  } cases[] = {{0, {}},
               {1048576, {100}},
               {1048577, {100, 100}},
               {3 * 1048576, {33, 67, 100}},
               {10 * 1048576, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}}};
  for (const auto& c : cases) {
    TempDir dir;
    CodeGroupTable table;
    table.Entries.push_back(Row(Rdl(2, 0x30000, c.size), dir / "r", test::Pattern(c.size)));
    Assembled a = DoAssemble(table, dir / "p.sbf");
    EXPECT_EQ(a.file.size(), 770u + 32 + 29 + c.size) << c.size;
    EXPECT_EQ(Slice(a.file, 770 + 32 + 17, c.size), test::Pattern(c.size)) << c.size;
    EXPECT_EQ(a.progress, c.progress) << c.size;
  }
}

// The count byte holds at most 255: a table of 256 rows would be saved as one of none.
TEST(AssembleSBF, TablesBeyond255RowsAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  test::WriteAll(dir / "img", Bytes(1, 7));
  test::WriteAll(dir / "old.sbf", Bytes{4, 5});
  CodeGroupTable table;
  for (int i = 0; i < 256; ++i) {
    // The numbers run from 2 to 201, which keeps clear of 0 and 1 with their pairing rule and of
    // 255, the mark of an RDL entry. They repeat after 200 rows, so the second half of the test
    // also shows that duplicate numbers can be saved.
    Bytes raw = test::DescriptorBytes(Cg(static_cast<std::uint8_t>(2 + i % 200), static_cast<std::uint32_t>(i), 1));
    table.Entries.push_back({TCGDescriptor::FromBytes(raw.data()), 0, dir / "img"});
  }
  try {
    AssembleSBF(table, dir / "old.sbf", nullptr, {}, FixedClock);
    ADD_FAILURE() << "a table of 256 rows was saved";
  } catch (const SbfError& e) {
    EXPECT_NE(std::string(e.what()).find("holds 256 code groups, but an SBF file holds at most 255"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(test::ReadAll(dir / "old.sbf"), (Bytes{4, 5}));

  // One row fewer reaches the limit exactly: the count byte is 0xFF and the byte after it stays 0.
  // Each row adds a 32-byte descriptor and a block of 29 + 1 bytes.
  table.Entries.pop_back();
  Assembled a = DoAssemble(table, dir / "full.sbf");
  EXPECT_EQ(Slice(a.file, 768, 2), (Bytes{0xFF, 0x00}));
  EXPECT_EQ(a.file.size(), 770u + 255 * 32 + 255 * 30);
}

TEST(AssembleSBF, SplitThenAssembleReproducesTheFileButTheDate) {
  TempDir dir;
  // Covers the block kinds in one file: RDL entries ahead of the code groups, a shared block whose
  // second image is just over one buffer, and an empty image at the end. Code group 1 starts at
  // 5000, right behind code group 0, as a save demands.
  std::vector<test::DescriptorFields> d = {Rdl(3, 0x20000, 700),     Rdl(1, 0x30000, 64),     Cg(0, 0, 5000),
                                           Cg(1, 5000, 1048576 + 3), Cg(5, 0x0010A000, 8192), Cg(37, 0x800000, 0)};
  std::vector<Bytes> images;
  // The range's end is inclusive, hence the + 1. For the empty image, end is start - 1 and the
  // unsigned sum comes to 0.
  for (std::size_t i = 0; i < d.size(); ++i)
    images.push_back(test::Pattern(d[i].end - d[i].start + 1u, static_cast<std::uint8_t>(i)));
  d[2].fill = 0xC3;  // descriptor bytes travel unchanged, but for what the image gives
  Bytes original = test::ListedSbf(d, images);
  test::WriteAll(dir / "in.sbf", original);

  CodeGroupTable table;
  SplitSBF(table, dir / "in.sbf", nullptr);
  AssembleSBF(table, dir / "out.sbf", nullptr, {}, FixedClock);
  Bytes first = test::ReadAll(dir / "out.sbf");
  EXPECT_EQ(Slice(first, 768, first.size() - 768), Slice(original, 768, original.size() - 768));

  TempDir again;
  std::filesystem::copy_file(dir / "out.sbf", again / "in.sbf");
  // The same table is passed in again, so this split must replace its rows. If it appended them,
  // the second file would be larger and the size check below would fail.
  SplitSBF(table, again / "in.sbf", nullptr);
  AssembleSBF(table, again / "out.sbf", nullptr, {}, [] { return platform::LocalDateTime{2030, 12, 31, 3, 1, 2, 3}; });
  Bytes second = test::ReadAll(again / "out.sbf");
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    // The date text starts at 320 and needs at most 30 characters, as in "Wed September 30
    // 23:59:59 2026". Bytes outside that window must match, while the check after the loop proves
    // that the date did change.
    if (i >= 320 && i < 350) continue;
    ASSERT_EQ(first[i], second[i]) << "byte " << i;
  }
  EXPECT_NE(Slice(first, 320, 30), Slice(second, 320, 30));
}

// Each image must be exactly as long as its descriptor's range, and code group 0 must be followed
// at once by a code group 1 that starts where it ends. In the last case code group 0 covers 0..3,
// so code group 1 would have to start at 4, not 8; that message names the row of code group 1.
TEST(AssembleSBF, RefusesTablesThatCouldNotBeSplitBackAndCreatesNothing) {
  struct Case {
    const char* name;
    std::vector<test::DescriptorFields> rows;
    std::vector<std::uint32_t> fileSizes;
    const char* mentions;
  } cases[] = {
      {"image too short", {Cg(5, 0, 16)}, {15}, "row 0 (CG5)"},
      {"image too long", {Cg(2, 0, 16), Rdl(1, 0, 4)}, {16, 5}, "row 1 (RDL1)"},
      {"code group 0 last", {Cg(2, 0, 1), Cg(0, 0, 4)}, {1, 4}, "row 1 (CG0)"},
      {"code group 0 then 2", {Cg(0, 0, 4), Cg(2, 4, 4)}, {4, 4}, "followed directly by code group 1"},
      {"code group 1 not adjacent", {Cg(0, 0, 4), Cg(1, 8, 4)}, {4, 4}, "row 1 (CG1)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    CodeGroupTable table;
    // The += appends to the file name without a separator, giving files i0, i1 and so on. Each
    // gets the size from fileSizes, which may disagree with the descriptor's range on purpose.
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      // Joined in two steps: GCC 12 warns (-Wrestrict, wrongly) on "i" + std::string&& when optimising.
      table.Entries.push_back(Row(c.rows[i], dir / "i" += std::to_string(i), Bytes(c.fileSizes[i], 1)));
    try {
      AssembleSBF(table, dir / "t.sbf", nullptr, {}, FixedClock);
      ADD_FAILURE() << c.name << ": saved";
    } catch (const SbfError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.name << ": " << e.what();
    }
    // The tables are refused before the target exists, so a rejected save leaves no empty or
    // partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "t.sbf")) << c.name;
  }
}

// Pairing depends on an earlier code group 0, not on the number 1 alone. The block therefore
// carries the image's own length, 40, and its own address, 0x40.
TEST(AssembleSBF, CodeGroupOneWithoutCodeGroupZeroGetsABlockOfItsOwn) {
  TempDir dir;
  CodeGroupTable table;
  Bytes image = test::Pattern(40);
  table.Entries.push_back(Row(Cg(1, 0x40, 40), dir / "c1", image));
  Assembled a = DoAssemble(table, dir / "c1.sbf");
  EXPECT_EQ(Slice(a.file, 802, a.file.size() - 802), test::Block(40, 0x40, image));
}

TEST(AssembleSBF, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  CodeGroupTable table;
  // At 2000000 bytes the image takes two pieces, so the progress callback first runs while this
  // image is still half copied and the second one has not been copied at all.
  table.Entries.push_back(Row(Cg(2, 0, 2000000), dir / "a", test::Pattern(2000000)));
  table.Entries.push_back(Row(Cg(3, 0, 10), dir / "b", Bytes(10, 3)));
  test::WriteAll(dir / "keep.sbf", Bytes{1, 2, 3});
  // The second image vanishes while the first one is being copied.
  auto vanish = [&](int) { std::filesystem::remove(dir / "b"); };
  try {
    AssembleSBF(table, dir / "keep.sbf", vanish, {}, FixedClock);
    FAIL() << "saved without the second image";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code(), platform::kFileNotFound);
  }
  EXPECT_EQ(test::ReadAll(dir / "keep.sbf"), (Bytes{1, 2, 3}));
  EXPECT_EQ(EntriesIn(dir.path()), 2u);  // a and keep.sbf
}

// An image edited in place since it was listed (same size): the file written carries
// the Checksum, and where the entry has one the header, of the bytes written, and the
// warning says what changed. A row added for a build is listed without its Checksum.
TEST(AssembleSBF, DescriptorsAreWrittenFromTheBytesWrittenAndAChangeIsTold) {
  constexpr const char* kHeader1 = "ImageHeader 04EB0C2359C752780ED95BB130A97146";  // of Pattern(64, 1)
  constexpr const char* kHeader2 = "075DC9132DBCEF9072E30F2CD632F5E3";              // of Pattern(64, 2)
  struct Case {
    const char* name;
    test::DescriptorFields fields;
    Bytes listed, now;
    bool checksumAtAssembly;
    std::string told;  // what the warning says changed; empty: no warning
  } cases[] = {
      {"CG5 edited", Cg(5, 0x00100000, 64), test::Pattern(64, 1), test::Pattern(64, 2), false,
       "CG5's image changed since it was listed: Checksum 1E0C is now 2349"},
      {"CG3 edited", Cg(3, 0x00300000, 64), test::Pattern(64, 1), test::Pattern(64, 2), false,
       std::string("CG3's image changed since it was listed: Checksum 1E0C is now 2349, ") + kHeader1 + " is now " +
           kHeader2},
      {"CG3 edited behind its header", Cg(3, 0x00300000, 64), Bytes(64, 1),
       [] {
         Bytes b(64, 1);
         // Byte 40 lies outside the bytes that the header copies, so the header stays equal and
         // only the Checksum moves, from 64 (0040) to 72 (0048).
         b[40] = 9;
         return b;
       }(),
       false, "CG3's image changed since it was listed: Checksum 0040 is now 0048"},
      {"RDL1 unchanged", Rdl(1, 0x00020000, 64), test::Pattern(64, 1), test::Pattern(64, 1), false, ""},
      {"CG1 for a build, edited", Cg(1, 0x00001000, 64), test::Pattern(64, 1), test::Pattern(64, 2), true,
       std::string("CG1's image changed since it was listed: ") + kHeader1 + " is now " + kHeader2},
      {"CG7 for a build, edited", Cg(7, 0x00700000, 64), test::Pattern(64, 1), test::Pattern(64, 2), true, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CodeGroupTable table;
    table.Entries.push_back(Row(c.fields, dir / "image", c.listed));
    // Row has filled in a real Checksum even for these rows, but the flag makes the save treat it
    // as not yet taken. An edit is then told only through the header: code group 1 warns of that
    // alone, and code group 7, which has none, gives no warning.
    table.Entries[0].ChecksumAtAssembly = c.checksumAtAssembly;
    // Replaces the image after it was listed. The size has to stay the same, or the save would
    // refuse the row instead of warning.
    test::WriteAll(dir / "image", c.now);
    std::vector<std::string> warnings;
    // The save returns the descriptors as it wrote them, in row order, which is how a caller
    // learns the new values.
    const std::vector<TCGDescriptor> written = AssembleSBF(
        table, dir / "out.sbf", nullptr,
        [&](const std::string& title, const std::string& text) { warnings.push_back(title + ": " + text); },
        FixedClock);

    const Bytes file = test::ReadAll(dir / "out.sbf");
    const Bytes want = test::ListedDescriptorBytes(c.fields, c.now);
    EXPECT_EQ(Slice(file, 770, 32), want) << c.name;
    ASSERT_EQ(written.size(), 1u);
    Bytes returned(32);
    written[0].ToBytes(returned.data());
    EXPECT_EQ(returned, want) << c.name;
    EXPECT_EQ(static_cast<std::uint16_t>(written[0].Checksum), Checksum16(c.now)) << c.name;

    // The whole list is compared, so a second warning or a changed wording fails the test as well.
    const std::vector<std::string> expected =
        c.told.empty() ? std::vector<std::string>{}
                       : std::vector<std::string>{"Image changed: " + c.told + " (file " + (dir / "image").string() +
                                                  "); the file written carries the new values"};
    EXPECT_EQ(warnings, expected) << c.name;
  }
}

// A file made elsewhere, whose descriptors carry other Checksum and ImageHeader values
// than its images give, and whose header area is as the writer makes it.
struct ForeignFile {
  std::vector<test::DescriptorFields> d = {Rdl(1, 0x20000, 64), Cg(0, 0, 300), Cg(1, 300, 200), Cg(3, 0x300000, 500),
                                           Cg(5, 0x500000, 700)};
  std::vector<Bytes> images;
  Bytes file;
  ForeignFile() {
    // Sets the fill before Made runs, because Made builds the file's descriptors from d. The image
    // sizes come from the ranges, so the file is consistent in everything but the filled fields.
    for (std::size_t i = 0; i < d.size(); ++i) {
      d[i].fill = 0xC3;  // tag, class, header, checksum and mode
      images.push_back(test::Pattern(d[i].end - d[i].start + 1u, static_cast<std::uint8_t>(i + 3)));
    }
    file = Made(images);
  }
  // The file the writer makes of these descriptors and images, dated by FixedClock.
  Bytes Made(const std::vector<Bytes>& with) const {
    Bytes f = test::WellFormedSbf(d, with);
    const Bytes header = ExpectedHeaderArea();
    // Overwrites just the first 768 bytes in place; the count, descriptors and blocks behind them
    // keep their offsets.
    std::copy(header.begin(), header.end(), f.begin());
    return f;
  }
};

// A save without edits changes nothing of a row whose image is as it was listed, even
// where its fields disagree with the image: the file comes back byte for byte, from a
// split (also one that finds its own files from an earlier split) and from a table read
// in place (repack) alike, and nothing is warned of.
TEST(AssembleSBF, RowsWhoseImagesAreAsListedAreWrittenAsListed) {
  const ForeignFile foreign;
  // Guards the test itself: if the foreign descriptors happened to equal what listing gives, the
  // comparisons below would pass even for a save that recalculated each field.
  for (std::size_t i = 0; i < foreign.d.size(); ++i)
    ASSERT_NE(Slice(foreign.file, 770 + 32 * i, 32), test::ListedDescriptorBytes(foreign.d[i], foreign.images[i]));
  for (const char* how : {"split", "split again", "read in place"}) {
    TempDir dir;
    test::WriteAll(dir / "in.sbf", foreign.file);
    CodeGroupTable table;
    const std::string way = how;
    if (way == "read in place") {
      ReadSBFTable(table, dir / "in.sbf");
    } else {
      SplitSBF(table, dir / "in.sbf", nullptr);
      // The second split meets the image files of the first one, and must still take each row as
      // listed.
      if (way == "split again") SplitSBF(table, dir / "in.sbf", nullptr);
    }
    std::vector<std::string> warnings;
    const std::vector<TCGDescriptor> written = AssembleSBF(
        table, dir / "out.sbf", nullptr,
        [&](const std::string& title, const std::string& text) { warnings.push_back(title + ": " + text); },
        FixedClock);
    EXPECT_EQ(test::ReadAll(dir / "out.sbf"), foreign.file) << how;
    EXPECT_EQ(warnings, std::vector<std::string>{}) << how;
    // The returned descriptors have to equal the table's too, not only the bytes in the file.
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], table.Entries[i].Descriptor) << i;
  }
}

// An image edited in place in SMG since the split (same size) gets the Checksum, and
// where its entry carries one the ImageHeader, of its bytes, with a warning; the rows
// whose images stayed as they were keep what they had.
TEST(AssembleSBF, AnImageEditedSinceTheSplitCarriesItsNewValues) {
  const ForeignFile foreign;
  TempDir dir;
  test::WriteAll(dir / "in.sbf", foreign.file);
  CodeGroupTable table;
  SplitSBF(table, dir / "in.sbf", nullptr);
  std::vector<Bytes> now = foreign.images;
  for (const std::size_t i : {3u, 4u}) {  // CG3 copies its header, CG5 does not
    // The seeds 43 and 44 differ from the 6 and 7 used by ForeignFile, so the contents change
    // while the length, which the save checks against the range, does not.
    now[i] = test::Pattern(now[i].size(), static_cast<std::uint8_t>(40 + i));
    platform::File image = platform::File::OpenWrite(table.Entries[i].FileName);
    image.Write(now[i].data(), now[i].size());
    image.Close();
  }
  std::vector<std::string> warnings;
  AssembleSBF(
      table, dir / "out.sbf", nullptr, [&](const std::string&, const std::string& text) { warnings.push_back(text); },
      FixedClock);

  Bytes expected = foreign.Made(now);
  // Made still gives all descriptors their 0xC3 fill. Only the two edited rows, at 866 and 898,
  // are replaced by what listing the new image would give; the other three must keep their foreign
  // values.
  for (const std::size_t i : {3u, 4u}) {
    const Bytes listed = test::ListedDescriptorBytes(foreign.d[i], now[i]);
    std::copy(listed.begin(), listed.end(), expected.begin() + static_cast<std::ptrdiff_t>(770 + 32 * i));
  }
  EXPECT_EQ(test::ReadAll(dir / "out.sbf"), expected);
  ASSERT_EQ(warnings.size(), 2u);
  // Finding the text with rfind at position 0 means that the warning begins with it. C3C3 is the
  // old Checksum left by the 0xC3 fill.
  EXPECT_EQ(warnings[0].rfind("CG3's image changed since it was listed: Checksum C3C3 is now ", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find(", ImageHeader C3C3C3"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[1].rfind("CG5's image changed since it was listed: Checksum C3C3 is now ", 0), 0u) << warnings[1];
  EXPECT_EQ(warnings[1].find("ImageHeader"), std::string::npos) << warnings[1];
}

// A real truncation (or growth) of an image while the save reads it: the save ends with
// an error that names the image, the target stays as it was and nothing is left beside it.
TEST(AssembleSBF, AnImageThatChangesWhileItIsReadEndsTheSave) {
  // Three buffers long, so the first progress call comes with two pieces still to read, and a
  // change made there falls in the middle of the copy.
  constexpr std::uint32_t kSize = 3 * 1048576;
  enum class Change { Shrinks, Grows, Rewritten };
  struct Case {
    const char* name;
    bool fromSbf;  // the row reads its image from an SBF file, as repack's do
    Change change;
    const char* what;
  } cases[] = {
      {"an image cut short", false, Change::Shrinks, "3145728 bytes expected, 1048576 read"},
      {"an image that grows", false, Change::Grows, "it held 3145728 bytes when the save began and holds 3145738 now"},
      {"an image rewritten in place", false, Change::Rewritten, "it was written to meanwhile"},
      {"an SBF file cut short", true, Change::Shrinks, "3145728 bytes expected, 1048576 read"},
      {"an SBF file that grows", true, Change::Grows,
       "it held 3146559 bytes when the save began and holds 3146569 now"},
      {"an SBF file rewritten in place", true, Change::Rewritten, "it was written to meanwhile"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Bytes image = test::Pattern(kSize, 5);
    CodeGroupTable table;
    std::filesystem::path read;
    if (c.fromSbf) {
      read = dir / "in.sbf";
      test::WriteAll(read, test::ListedSbf({Cg(5, 0x00100000, kSize)}, {image}));
      ReadSBFTable(table, read);
    } else {
      read = dir / "CG5_0x00100000.smg";
      table.Entries.push_back(Row(Cg(5, 0x00100000, kSize), read, image));
    }
    test::WriteAll(dir / "keep.sbf", Bytes{1, 2, 3});
    bool changed = false;
    auto change = [&](int) {
      // The callback may be called for further pieces, but the change must happen once. A second
      // growth would add 20 bytes instead of 10 and no longer match the expected message.
      if (std::exchange(changed, true)) return;
      if (c.change == Change::Grows) {
        Bytes more = test::ReadAll(read);
        more.resize(more.size() + 10, 7);
        test::WriteAll(read, more);
      } else if (c.change == Change::Rewritten) {
        // Writes back the very same bytes, so neither size nor contents differ afterwards. The
        // save must still refuse, since it cannot know what it read in between.
        Bytes same = test::ReadAll(read);
        platform::File file = platform::File::OpenWrite(read);
        file.Write(same.data(), same.size());
        file.Close();
      } else {
        // Cuts the file below what has already been read. The next read finds nothing, so the
        // message counts just the first piece, 1048576 bytes.
        std::filesystem::resize_file(read, 1000);
      }
    };
    try {
      AssembleSBF(table, dir / "keep.sbf", change, {}, FixedClock);
      ADD_FAILURE() << c.name << ": saved";
    } catch (const SbfError& e) {
      // An image inside an SBF file is named by its offset as well: 770 + 32 + 17 = 819 for the
      // first block's image.
      const std::string image = c.fromSbf ? "(from offset 819 of " + read.string() + ")" : "file " + read.string();
      EXPECT_EQ(std::string(e.what()),
                "Cannot save: row 0 (CG5): its image " + image + " changed while it was read: " + c.what + ".")
          << c.name;
    }
    EXPECT_EQ(test::ReadAll(dir / "keep.sbf"), (Bytes{1, 2, 3})) << c.name;
    // Two entries are the file being read and keep.sbf; a leftover temporary would be the third.
    EXPECT_EQ(EntriesIn(dir.path()), 2u) << c.name;
  }
}

TEST(AssembleSBF, WriteFailuresAreReported) {
  TempDir dir;
  CodeGroupTable table;
  table.Entries.push_back(Row(Cg(2, 0, 100), dir / "a", test::Pattern(100)));
  // Turns a save into its error code, or 0 when it succeeds. An exception of another type is not
  // caught and fails the test.
  auto code = [&](const std::filesystem::path& target) {
    try {
      AssembleSBF(table, target, nullptr, {}, FixedClock);
    } catch (const platform::IoError& e) {
      return e.code();
    }
    return 0;
  };
#ifndef _WIN32  // Windows has no device that fails every write
  // Linux's /dev/full can be opened, but each write to it fails with "no space left", so the error
  // arises while writing, not on opening.
  EXPECT_EQ(code("/dev/full"), platform::kDiskFull);
#endif
  EXPECT_EQ(code(dir / "no" / "folder" / "x.sbf"), platform::kFileNotFound);
  // The target here is an existing folder, which is reported as access denied, unlike the missing
  // parent folder above.
  EXPECT_EQ(code(dir.path()), platform::kFileAccessDenied);
  table.Entries[0].FileName = dir / "gone";
  EXPECT_EQ(code(dir / "x.sbf"), platform::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.sbf"));
}

// The new file is shorter than the old one, so a size of 770 shows that nothing of the old 5000
// bytes is left behind it.
TEST(AssembleSBF, SavingOverAnExistingFileReplacesIt) {
  TempDir dir;
  test::WriteAll(dir / "same", Bytes(5000, 9));
  CodeGroupTable table;
  DoAssemble(table, dir / "same");
  EXPECT_EQ(test::ReadAll(dir / "same").size(), 770u);
}

}  // namespace
}  // namespace corvane::sbf

namespace corvane::sbf {
namespace {

TEST(AssembleSBF, ChecksumsTakenDuringTheSaveGiveTheSameFile) {
  TempDir dir;
  // The names spell group and start address. 0x3E8 is 1000, so code group 1 starts right behind
  // code group 0's 1000 bytes, and its size makes the sum run over two pieces.
  std::vector<std::pair<std::string, std::size_t>> images = {{"RDL1_0x00020000.smg", 300},
                                                             {"CG0_0x00000000.smg", 1000},
                                                             {"CG1_0x000003E8.smg", 1048576 + 77},
                                                             {"CG5_0x0010A000.smg", 258},
                                                             {"CG37_0x00800000.smg", 0}};
  for (std::size_t i = 0; i < images.size(); ++i)
    test::WriteAll(dir / images[i].first, test::Pattern(images[i].second, static_cast<std::uint8_t>(i + 20)));
  CodeGroupTable now, later;
  for (const auto& [name, size] : images) {
    AddCodeGroup(now, dir / name);
    AddCodeGroup(later, dir / name, ChecksumTiming::AtAssembly);
  }
  // Makes sure that the second table really defers its Checksum, so that the two saves below take
  // different ways to the same bytes.
  EXPECT_TRUE(later.Entries[1].ChecksumAtAssembly);
  AssembleSBF(now, dir / "now.sbf", nullptr, {}, FixedClock);
  AssembleSBF(later, dir / "later.sbf", nullptr, {}, FixedClock);
  EXPECT_EQ(test::ReadAll(dir / "later.sbf"), test::ReadAll(dir / "now.sbf"));
  // Rules out an empty match, in which both files agree only because the Checksum was left at
  // zero.
  EXPECT_NE(static_cast<std::uint16_t>(now.Entries[3].Descriptor.Checksum), 0);
}

}  // namespace
}  // namespace corvane::sbf

namespace corvane::sbf {
namespace {

// A table read in place saves the same file as the table of its split, with no working
// folder; edits mix files into it.
TEST(AssembleSBF, RowsReadInPlaceCopyTheirRangeOfTheSbfFile) {
  TempDir dir;
  std::vector<test::DescriptorFields> d = {Rdl(1, 0x20000, 64), Cg(0, 0, 5000), Cg(1, 5000, 1048576 + 3),
                                           Cg(5, 0x0010A000, 8192)};
  std::vector<Bytes> images;
  for (std::size_t i = 0; i < d.size(); ++i)
    images.push_back(test::Pattern(d[i].end - d[i].start + 1u, static_cast<std::uint8_t>(i + 1)));
  test::WriteAll(dir / "in.sbf", test::WellFormedSbf(d, images));

  // One table points at image files written by the split, the other at ranges within in.sbf. Both
  // must give the same bytes and the same progress.
  CodeGroupTable split, inPlace;
  SplitSBF(split, dir / "in.sbf", nullptr);
  ReadSBFTable(inPlace, dir / "in.sbf");
  Assembled a = DoAssemble(split, dir / "split.sbf");
  Assembled b = DoAssemble(inPlace, dir / "inplace.sbf");
  EXPECT_EQ(b.file, a.file);
  EXPECT_EQ(b.progress, a.progress);

  const Bytes other = test::Pattern(100, 9);
  test::WriteAll(dir / "other.smg", other);
  // Replacing comes before removing because rows are addressed by index: once row 0 is gone, row 3
  // no longer exists.
  ReplaceCodeGroup(inPlace, 3, dir / "other.smg");
  RemoveCodeGroup(inPlace, 0);
  // Removing a row that was read in place must not delete its source, which the remaining rows
  // still read from.
  EXPECT_TRUE(std::filesystem::exists(dir / "in.sbf"));
  Assembled c = DoAssemble(inPlace, dir / "edited.sbf");
  // The replaced row keeps its start address, and its end follows the new image's 100 bytes.
  std::vector<test::DescriptorFields> e = {d[1], d[2], Cg(5, 0x0010A000, 100)};
  Bytes expected = test::WellFormedSbf(e, {images[1], images[2], other});
  // Compares from 866 on, behind the three descriptors, so only the blocks count here.
  EXPECT_EQ(Slice(c.file, 770 + 3 * 32, c.file.size() - 770 - 3 * 32),
            Slice(expected, 770 + 3 * 32, expected.size() - 770 - 3 * 32));
}

TEST(AssembleSBF, AnSbfFileCutShortSinceItWasReadIsRefused) {
  TempDir dir;
  test::WriteAll(dir / "in.sbf", test::WellFormedSbf({Cg(5, 0x100, 4000)}, {test::Pattern(4000)}));
  CodeGroupTable table;
  ReadSBFTable(table, dir / "in.sbf");
  // Cut at 3000, the file holds 3000 - 819 = 2181 bytes from the image's start, while the range
  // 0x100..0x109F needs 4000. The save notices this before it creates the target.
  std::filesystem::resize_file(dir / "in.sbf", 3000);
  try {
    AssembleSBF(table, dir / "out.sbf", nullptr, {}, FixedClock);
    ADD_FAILURE() << "saved from a file cut short";
  } catch (const SbfError& e) {
    EXPECT_NE(std::string(e.what()).find("row 0 (CG5): its image (from offset 819 of " + (dir / "in.sbf").string() +
                                         ") holds 2181 bytes, but its addresses 00000100..0000109F need 4000"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.sbf"));
}

TEST(AssembleSBF, ASaveFromASplitHoldsItsWorkingFolder) {
  TempDir dir;
  test::WriteAll(dir / "in.sbf", test::WellFormedSbf({Cg(5, 0x100, 40)}, {test::Pattern(40)}));
  test::WriteAll(dir / "out.sbf", {1});
  CodeGroupTable table;
  SplitSBF(table, dir / "in.sbf", nullptr);
  {
    // Stands in for another user of the working folder SMG, which the split made beside in.sbf.
    // While this handle holds the lock, the save must fail and leave out.sbf alone; the end of the
    // scope releases it for the save below.
    platform::FolderHandle other = platform::FolderHandle::OpenRoot(dir.path(), "SMG");
    other.Lock();
    EXPECT_THROW(AssembleSBF(table, dir / "out.sbf", nullptr, {}, FixedClock), platform::FolderBusy);
    EXPECT_EQ(test::ReadAll(dir / "out.sbf"), Bytes{1});
  }
  AssembleSBF(table, dir / "out.sbf", nullptr, {}, FixedClock);
  EXPECT_EQ(test::ReadAll(dir / "out.sbf").size(), 770u + 32 + 29 + 40);
}

}  // namespace
}  // namespace corvane::sbf
