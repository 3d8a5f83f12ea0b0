/*
 * Pins down how rows enter, change in and leave a code-group table. Image files are written into a
 * temporary folder and a row's descriptor is derived from them: number and load address from the
 * file's name, end address and checksum from its bytes. Later tests start from a table filled by
 * splitting a small SBF file, because removing a row deletes a file that a split wrote but keeps
 * one that the user named. An edit that throws must leave the table as it was, while load ranges
 * that collide only raise a warning.
 */
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "platform/io_error.h"
#include "sbf/edit.h"
#include "sbf/sbf_error.h"
#include "sbf/split.h"
#include "sbf_fixture.h"
#include "support/host.h"

namespace corvane::sbf {
namespace {

using test::Bytes;
using test::TempDir;

using Header = std::array<std::uint8_t, 16>;
// The three fixed headers differ in two bytes: byte 9 is 0x13 here and 0x16 in the other two, and
// byte 11 is 0x03 only in kPattern3. The cases below expect this one for class 37 rows whose
// header is not copied from the image.
constexpr Header kPattern1 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0x00, 0x13, 0x02, 0x06, 0xFF, 0xFF, 0xFF, 0xFF};
// Expected for the class 35 code groups, such as 19, 37 and 254.
constexpr Header kPattern2 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0x00, 0x16, 0x02, 0x06, 0xFF, 0xFF, 0xFF, 0xFF};
// Expected for RDL3 alone, the one RDL row of class 35 among the cases.
constexpr Header kPattern3 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0x00, 0x16, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};

// The header of an entry that copies it from its image. The array starts out zeroed and the copy
// stops at the image's end, so an image of 3 bytes gives those 3 and then 13 zeros.
Header FirstSixteen(const Bytes& b) {
  Header h{};
  std::copy_n(b.begin(), std::min<std::size_t>(16, b.size()), h.begin());
  return h;
}

// Exactly the first eight characters count. A seven-digit text fails even when a sign or a blank
// pads it to eight, so a lenient number parser would not do here.
TEST(HexToCardinal, EightHexadecimalDigitsInEitherCase) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"0010A000", 0x0010A000u},     {"FFFFFFFF", 0xFFFFFFFFu},  {"00000000", 0u},
      {"0010a000", 0x0010A000u},     {"00abcdef", 0x00ABCDEFu},  {"fFfFfFfF", 0xFFFFFFFFu},
      {"0010A000.smg", 0x0010A000u},  // characters behind the eighth play no part
      {"0000000G", std::nullopt},    {"0000000_", std::nullopt}, {"ZZZZZZZZ", std::nullopt},
      {"0000000 ", std::nullopt},    {" 0000000", std::nullopt}, {"+0010A00", std::nullopt},
      {"0010A00", std::nullopt},     {"", std::nullopt},
  };
  // An optional keeps a refused text apart from a valid 0: "00000000" yields 0, while "0000000G"
  // yields no value.
  for (const auto& c : cases) EXPECT_EQ(HexToCardinal(c.text), c.value) << c.text;
}

// One image file and the descriptor expected for it. Of cg and rdl one holds the entry's number
// and the other 255, which tells the two kinds of entry apart.
struct DescriptorCase {
  const char* name;
  std::size_t size;
  std::uint8_t cg, rdl, cls, mode;
  std::uint32_t start;
  int header;  // 0: the file's first 16 bytes, else pattern 1..3
  std::uint8_t isCramfs;
};

// The number picks class, mode and header, and the rules have exceptions worth keeping in view:
// code groups 0, 1 and 3 and RDL1 copy the image's own first bytes, and code group 0 alone gets
// mode 2. Code groups 1 and 3 and the RDL entries get mode 0, the other code groups here mode 8.
TEST(DescriptorFromSmgFile, FieldsByEntryKind) {
  const DescriptorCase cases[] = {
      {"CG0_0x00000000.smg", 300, 0, 255, 37, 2, 0, 0, 0},
      {"CG1_0x00000100.smg", 300, 1, 255, 37, 0, 0x100, 0, 0},
      {"CG2_0x00200000.smg", 300, 2, 255, 37, 8, 0x200000, 1, 0},
      {"CG3_0x00300000.smg", 300, 3, 255, 37, 0, 0x300000, 0, 0},
      {"CG5_0x0010A000.smg", 8192, 5, 255, 37, 8, 0x0010A000, 1, 0},
      {"CG18_0x01000000.smg", 30, 18, 255, 37, 8, 0x01000000, 1, 0},
      {"CG19_0x01000000.smg", 30, 19, 255, 35, 8, 0x01000000, 2, 0},
      // The number does not make a CRAMFS row: these images hold none.
      {"CG37_0x00800000.smg", 30, 37, 255, 35, 8, 0x00800000, 2, 0},
      {"CG43_0x00800000.smg", 30, 43, 255, 35, 8, 0x00800000, 2, 0},
      {"RDL1_0x00020000.smg", 40, 255, 1, 37, 0, 0x00020000, 0, 0},
      {"RDL3_0x00020000.smg", 40, 255, 3, 35, 0, 0x00020000, 3, 0},
      {"RDL2_0x00020000.smg", 40, 255, 2, 37, 0, 0x00020000, 1, 0},
      // Every digit of the number is read, and the address in either case.
      {"RDL12_0x00020000.smg", 40, 255, 12, 37, 0, 0x00020000, 1, 0},
      {"RDL254_0x00020000.smg", 40, 255, 254, 37, 0, 0x00020000, 1, 0},
      {"CG123_0x00020000.smg", 40, 123, 255, 35, 8, 0x00020000, 2, 0},
      {"CG254_0x00020000.smg", 40, 254, 255, 35, 8, 0x00020000, 2, 0},
      {"CG5_0x00abcdef.smg", 40, 5, 255, 37, 8, 0x00ABCDEF, 1, 0},
      {"CG05_0x00000010.smg", 40, 5, 255, 37, 8, 0x10, 1, 0},
      // What follows the address plays no part.
      {"CG00_0x00000010.bin", 40, 0, 255, 37, 2, 0x10, 0, 0},
      {"CG7_0x00700000", 40, 7, 255, 37, 8, 0x00700000, 1, 0},
      {"CG7_0x00700000_2.smg", 40, 7, 255, 37, 8, 0x00700000, 1, 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The seed is the size cut to a byte, so 300 gives 44 and 8192 gives 0.
    Bytes image = test::Pattern(c.size, static_cast<std::uint8_t>(c.size));
    test::WriteAll(dir / c.name, image);
    // A fresh table per case keeps the rows from affecting one another's place.
    CodeGroupTable table;
    std::size_t at = AddCodeGroup(table, dir / c.name);
    const TCGEntry& row = table.Entries[at];
    const TCGDescriptor& d = row.Descriptor;
    EXPECT_EQ(d.Tag, 0) << c.name;
    EXPECT_EQ(d.CGNumber, c.cg) << c.name;
    EXPECT_EQ(d.RDLNumber, c.rdl) << c.name;
    EXPECT_EQ(d.Class, c.cls) << c.name;
    EXPECT_EQ(static_cast<std::uint16_t>(d.Mode), c.mode) << c.name;
    EXPECT_EQ(static_cast<std::uint32_t>(d.StartAddr), c.start) << c.name;
    // The end address is that of the last byte, not the one behind it: 8192 bytes at 0010A000 end
    // at 0010BFFF.
    EXPECT_EQ(static_cast<std::uint32_t>(d.EndAddr), c.start + c.size - 1) << c.name;
    std::uint32_t sum = 0;
    for (auto b : image) sum += b;
    // The checksum is the plain sum of the image's bytes, of which the low 16 bits are kept.
    EXPECT_EQ(static_cast<std::uint16_t>(d.Checksum), sum & 0xFFFF) << c.name;
    const Header expected = c.header == 0   ? FirstSixteen(image)
                            : c.header == 1 ? kPattern1
                            : c.header == 2 ? kPattern2
                                            : kPattern3;
    EXPECT_EQ(d.ImageHeader, expected) << c.name;
    // Taken from the image's content; the rows numbered 37 and 43 expect 0 as well.
    EXPECT_EQ(row.IsCramfs, c.isCramfs) << c.name;
    EXPECT_EQ(row.FileName, dir / c.name);
  }
}

TEST(DescriptorFromSmgFile, ListRowOfTheCodeGroup5Example) {
  TempDir dir;
  test::WriteAll(dir / "CG5_0x0010A000.smg", Bytes(8192, 1));
  CodeGroupTable table;
  AddCodeGroup(table, dir / "CG5_0x0010A000.smg");
  // The addresses are shown as eight upper-case digits without a prefix; 0010A000 + 0x2000 - 1
  // gives the 0010BFFF in the third column.
  EXPECT_EQ(RowTexts(table.Entries[0]), (std::array<std::string, 4>{"CG5", "0010A000", "0010BFFF", "N/A"}));
}

TEST(DescriptorFromSmgFile, EmptyAndShortFiles) {
  TempDir dir;
  test::WriteAll(dir / "CG5_0x00000000.smg", {});
  TCGDescriptor d = DescriptorFromSmgFile(dir / "CG5_0x00000000.smg");
  EXPECT_EQ(static_cast<std::uint16_t>(d.Checksum), 0);
  // With no bytes the end is start - 1, which wraps from 0 to FFFFFFFF in 32 bits. Code that works
  // out a size as end - start + 1 gets 0 back.
  EXPECT_EQ(static_cast<std::uint32_t>(d.EndAddr), 0xFFFFFFFFu);

  // A header-copying entry from a file shorter than 16 bytes: the rest is 0.
  test::WriteAll(dir / "CG1_0x00000100.smg", {1, 2, 3});
  d = DescriptorFromSmgFile(dir / "CG1_0x00000100.smg");
  EXPECT_EQ(d.ImageHeader, (Header{1, 2, 3}));

  // Chosen to overflow the 16-bit sum: 258 * 255 = 65790, and 65790 - 65536 = 254.
  test::WriteAll(dir / "CG7_0x00000100.smg", Bytes(258, 0xFF));
  EXPECT_EQ(static_cast<std::uint16_t>(DescriptorFromSmgFile(dir / "CG7_0x00000100.smg").Checksum), 254);
}

// A name that is not read as written would load its image to another place: each of
// these is refused with the file, the reason and the form, in both checksum timings.
TEST(AddCodeGroup, RefusesNamesOutsideTheGrammarAndLeavesTheTable) {
  TempDir dir;
  CodeGroupTable table;
  // One good row goes in first, so that the count at the end shows both that nothing was added and
  // that nothing was lost.
  test::WriteAll(dir / "CG2_0x00000000.smg", {1});
  AddCodeGroup(table, dir / "CG2_0x00000000.smg");
  struct Case {
    const char* name;
    const char* why;
  } cases[] = {
      {"CG5_0xZZZZZZZZ.smg", "the address behind _0x is not 8 hexadecimal digits"},
      {"CG5_0x0010A00.smg", "the address behind _0x is not 8 hexadecimal digits"},
      {"CG5_0x0010A00", "the address behind _0x is not 8 hexadecimal digits"},
      {"CG5_0x 0010A000.smg", "the address behind _0x is not 8 hexadecimal digits"},
      {"CG300_0x00100000.smg", "its number 300 is larger than 254"},
      {"CG255_0x00100000.smg", "its number 255 is larger than 254"},
      {"RDL255_0x00100000.smg", "its number 255 is larger than 254"},
      {"CG99999999999999999999_0x00100000.smg", "its number 99999999999999999999 is larger than 254"},
      {"CG-1_0x00100000.smg", "no decimal number follows CG"},
      {"CG_0x00100000.smg", "no decimal number follows CG"},
      {"RDLx_0x00100000.smg", "no decimal number follows RDL"},
      {"FOO_0x00100000.smg", "it starts with neither CG nor RDL"},
      {"cg5_0x00100000.smg", "it starts with neither CG nor RDL"},
      {"a.smg", "it starts with neither CG nor RDL"},
      {"CG5_0X00100000.smg", "its number is not followed by _0x"},
      {"CG5-0x00100000.smg", "its number is not followed by _0x"},
      {"CG5.smg", "its number is not followed by _0x"},
      {"CG5", "its number is not followed by _0x"},
  };
  for (const auto& c : cases) {
    // The file does exist, so a refusal can only come from its name and not from a failed open.
    test::WriteAll(dir / c.name, {1, 2});
    // Putting the checksum off until assembly must not put off the check of the name as well.
    for (ChecksumTiming timing : {ChecksumTiming::Now, ChecksumTiming::AtAssembly}) {
      try {
        AddCodeGroup(table, dir / c.name, timing);
        // Records the failure without leaving the test, so the remaining names are still tried.
        ADD_FAILURE() << c.name << " was added";
      } catch (const SbfError& e) {
        const std::string text = e.what();
        // The message quotes the whole path and the number as it was typed: 99999999999999999999
        // is too large for 64 bits, yet its digits must come back unchanged.
        EXPECT_NE(text.find("\"" + (dir / c.name).string() + "\" is not named like a code-group image: " + c.why),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("CG<n>_0x<address> or RDL<n>_0x<address>"), std::string::npos) << text;
      }
    }
  }
  EXPECT_EQ(table.EntryCount(), 1u);
}

// The names are well formed here, so it is reading the file that fails: the first path does not
// exist and the second is a folder. Both surface as an IoError, not as an SbfError, and no
// half-made row stays behind.
TEST(AddCodeGroup, FileFailuresLeaveTheTable) {
  TempDir dir;
  CodeGroupTable table;
  EXPECT_THROW(AddCodeGroup(table, dir / "CG5_0x00000000.smg"), platform::IoError);
  std::filesystem::create_directory(dir / "CG6_0x00000000.smg");
  EXPECT_THROW(AddCodeGroup(table, dir / "CG6_0x00000000.smg"), platform::IoError);
  EXPECT_EQ(table.EntryCount(), 0u);
}

TEST(CompareDescriptors, Rules) {
  // These helpers set the unused number to 255. A zeroed descriptor would otherwise pass for both
  // CG0 and RDL0.
  auto cg = [](std::uint8_t n) {
    TCGDescriptor d{};
    d.CGNumber = n;
    d.RDLNumber = 255;
    return d;
  };
  auto rdl = [](std::uint8_t n) {
    TCGDescriptor d{};
    d.CGNumber = 255;
    d.RDLNumber = n;
    return d;
  };
  // A positive result means that the first argument belongs in front. RDL entries run downwards (3
  // - 1 = 2), code groups upwards (5 - 2 = 3), and any RDL entry stands before a code group, which
  // gives 1 or -1 whatever the numbers are.
  EXPECT_EQ(CompareDescriptors(rdl(3), rdl(1)), 2);
  EXPECT_EQ(CompareDescriptors(cg(2), cg(5)), 3);
  EXPECT_EQ(CompareDescriptors(cg(5), cg(5)), 0);
  EXPECT_EQ(CompareDescriptors(rdl(0), cg(9)), 1);
  EXPECT_EQ(CompareDescriptors(cg(9), rdl(0)), -1);
}

TEST(AddCodeGroup, InsertionOrder) {
  TempDir dir;
  auto file = [&](const std::string& name) {
    test::WriteAll(dir / name, {1});
    return dir / name;
  };
  CodeGroupTable table;
  EXPECT_EQ(AddCodeGroup(table, file("CG5_0x00000000.smg")), 0u);  // empty table
  EXPECT_EQ(table.EntryCount(), 1u);
  // The rows are then pushed in by hand, so the starting order does not depend on the insertion
  // being tested.
  table.Entries.clear();
  for (const char* name : {"RDL3_0x00000000.smg", "RDL1_0x00000000.smg", "CG0_0x00000000.smg", "CG1_0x00000000.smg",
                           "CG5_0x00000000.smg", "CG37_0x00000000.smg"})
    table.Entries.push_back({DescriptorFromSmgFile(file(name)), 0, dir / name});

  // The index is the place in the table RDL3, RDL1, CG0, CG1, CG5, CG37. An equal number goes in
  // front of the row already there: the new CG5 lands at 4 and the new RDL3 at 0. RDL0 lands at 2,
  // behind RDL1 but before CG0, and CG40 goes to the end at 6.
  struct Case {
    const char* name;
    std::size_t index;
  } cases[] = {{"CG33_0x00000001.smg", 5}, {"CG5_0x00000001.smg", 4},  {"RDL2_0x00000001.smg", 1},
               {"RDL3_0x00000001.smg", 0}, {"RDL0_0x00000001.smg", 2}, {"CG40_0x00000001.smg", 6}};
  for (const auto& c : cases) {
    // Each case inserts into its own copy, so the indexes refer to the same six rows.
    CodeGroupTable copy = table;
    EXPECT_EQ(AddCodeGroup(copy, file(c.name)), c.index) << c.name;
    EXPECT_EQ(copy.EntryCount(), 7u);
    EXPECT_EQ(copy.Entries[c.index].FileName, dir / c.name);
  }
}

// An add or a replace that makes a row load over another, or past FFFFFFFF, goes
// through, as the format allows it, and warns naming both rows and their ranges.
TEST(AddCodeGroup, WarnsOfLoadRangesThatCollideAndEditsAllTheSame) {
  // Warnings are title and text pairs. An add that meets two rows still gives one warning, which
  // names the first and counts the other: 0010F000 + 0x2000 - 1 = 00110FFF reaches into both CG5
  // and CG6.
  struct Case {
    const char* name;
    const char* file;  // added, or put into row 0 (CG5) when replace is set
    std::size_t size;
    bool replace;
    std::vector<std::pair<std::string, std::string>> warnings;
  } cases[] = {
      {"inside CG5",
       "CG7_0x00108000.smg",
       16,
       false,
       {{"Overlapping load addresses", "CG7 00108000..0010800F overlaps CG5 00100000..0010FFFF"}}},
      {"over CG5 and CG6",
       "CG7_0x0010F000.smg",
       0x2000,
       false,
       {{"Overlapping load addresses", "CG7 0010F000..00110FFF overlaps CG5 00100000..0010FFFF and 1 more row"}}},
      {"CG5 grown over CG6",
       "bigger.smg",
       0x20000,
       true,
       {{"Overlapping load addresses", "CG5 00100000..0011FFFF overlaps CG6 00110000..0011FFFF"}}},
      {"past FFFFFFFF",
       "CG7_0xFFFFF000.smg",
       0x2000,
       false,
       {{"Load addresses past FFFFFFFF", "CG7 FFFFF000..00000FFF runs past FFFFFFFF"}}},
      {"an RDL entry where CG5 loads", "RDL1_0x00100000.smg", 16, false, {}},
      {"an empty image where CG5 loads", "CG7_0x00100000.smg", 0, false, {}},
      {"beside both", "CG7_0x00120000.smg", 16, false, {}},
      {"CG5 replaced by one of its size", "same.smg", 0x10000, true, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CodeGroupTable table;
    // The two rows lie end to end: CG5 fills 00100000..0010FFFF and CG6 starts at 00110000.
    // Growing CG5 by a single byte would make them collide.
    test::WriteAll(dir / "CG5_0x00100000.smg", Bytes(0x10000, 5));
    test::WriteAll(dir / "CG6_0x00110000.smg", Bytes(0x10000, 6));
    AddCodeGroup(table, dir / "CG5_0x00100000.smg");
    AddCodeGroup(table, dir / "CG6_0x00110000.smg");
    test::WriteAll(dir / c.file, Bytes(c.size, 7));
    std::vector<std::pair<std::string, std::string>> warnings;
    auto warn = [&](const std::string& title, const std::string& text) { warnings.emplace_back(title, text); };
    if (c.replace) {
      // A replacement's name need not follow the CG or RDL form, as the row keeps its number and
      // start address; "bigger.smg" is accepted.
      ReplaceCodeGroup(table, 0, dir / c.file, warn);
      EXPECT_EQ(table.Entries[0].FileName, dir / c.file) << c.name;
    } else {
      AddCodeGroup(table, dir / c.file, ChecksumTiming::Now, warn);
      EXPECT_EQ(table.EntryCount(), 3u) << c.name;
    }
    // The whole list is compared, so an extra warning fails the case just as a missing one does,
    // and the harmless cases must stay silent.
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

TEST(AddCodeGroup, RefusesA257thRow) {
  TempDir dir;
  test::WriteAll(dir / "CG9_0x00000000.smg", {1});
  CodeGroupTable table;
  // The same file may be added again and again; equal rows are not refused, only the 257th row is.
  for (int i = 0; i < 256; ++i) AddCodeGroup(table, dir / "CG9_0x00000000.smg");
  EXPECT_THROW(AddCodeGroup(table, dir / "CG9_0x00000000.smg"), SbfError);
  EXPECT_EQ(table.EntryCount(), 256u);
}

// A table as a split leaves it: code groups 2, 3 and 4 of four bytes each, at 0, 0x10 and 0x20,
// their images written as working files into the folder SMG beside x.sbf. The folder is a member,
// so those files last as long as the table that names them.
struct SplitTable {
  TempDir dir;
  CodeGroupTable table;
  SplitTable() {
    test::WriteAll(dir / "x.sbf", test::WellFormedSbf({test::Cg(2, 0, 4), test::Cg(3, 0x10, 4), test::Cg(4, 0x20, 4)},
                                                      {Bytes(4, 1), Bytes(4, 2), Bytes(4, 3)}));
    SplitSBF(table, dir / "x.sbf", nullptr);
  }
};

TEST(RemoveCodeGroup, RemovesTheRowAndItsWorkingFile) {
  SplitTable s;
  // Both are copied before the removal, because the rows behind move up and the entry at 0 then
  // describes another code group.
  auto first = s.table.Entries[0].FileName;
  auto second = s.table.Entries[1].Descriptor;
  RemoveCodeGroup(s.table, 0);
  EXPECT_EQ(s.table.EntryCount(), 2u);
  EXPECT_EQ(s.table.Entries[0].Descriptor, second);
  EXPECT_FALSE(std::filesystem::exists(first));

  // A file already gone still lets the row go.
  std::filesystem::remove(s.table.Entries[1].FileName);
  RemoveCodeGroup(s.table, 1);
  EXPECT_EQ(s.table.EntryCount(), 1u);

  // One row is left, so 0 is the sole valid index. Values on either side are ignored without an
  // exception.
  for (std::ptrdiff_t bad : {-1, 1, 99}) RemoveCodeGroup(s.table, bad);
  EXPECT_EQ(s.table.EntryCount(), 1u);
}

// Only a file a split wrote goes with its row; whatever an add or a replace named is the
// user's, however its path is spelled and wherever it lies, the working folder included.
TEST(RemoveCodeGroup, NeverDeletesAFileTheUserPicked) {
  SplitTable s;
  TempDir elsewhere;
  const auto work = s.dir / "SMG";
  test::WriteAll(elsewhere / "CG7_0x00000000.smg", {1, 2});
  test::WriteAll(work / "CG8_0x00000000.smg", {3});
  test::WriteAll(work / "CG9_0x00000000.smg", {4});
  // The three paths cover a file outside the working folder, one inside it, and one inside it
  // spelled with a detour through "..". Neither comparing folders nor comparing path texts would
  // be enough to tell them from a split's files.
  const std::filesystem::path picked[] = {elsewhere / "CG7_0x00000000.smg", work / "CG8_0x00000000.smg",
                                          s.dir / "SMG" / ".." / "SMG" / "CG9_0x00000000.smg"};
  for (const auto& path : picked) {
    // The add reports where the row landed, which is the row to remove; the split's own rows stay
    // in place.
    std::size_t at = AddCodeGroup(s.table, path);
    RemoveCodeGroup(s.table, static_cast<std::ptrdiff_t>(at));
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }

  // A replaced row names the user's file now; neither it nor the split's old file goes.
  const auto old = s.table.Entries[0].FileName;
  ReplaceCodeGroup(s.table, 0, work / "CG8_0x00000000.smg");
  RemoveCodeGroup(s.table, 0);
  EXPECT_TRUE(std::filesystem::exists(work / "CG8_0x00000000.smg"));
  EXPECT_TRUE(std::filesystem::exists(old));

  // Nor anything at all before a split made a working folder.
  CodeGroupTable fresh;
  // This table has never been split into, so there is no working folder to compare a path with.
  AddCodeGroup(fresh, elsewhere / "CG7_0x00000000.smg");
  RemoveCodeGroup(fresh, 0);
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "CG7_0x00000000.smg"));
  EXPECT_EQ(fresh.EntryCount(), 0u);
}

TEST(RemoveCodeGroup, DeletesNothingThroughAWorkingFolderSwappedForALink) {
  // Creating the folder link needs a platform that allows it.
  CORVANE_LINUX_ONLY("wine cannot make a Windows symbolic link");
  SplitTable s;
  TempDir victims;
  // Bears the name of the working file for code group 2 at address 0, so a delete that followed
  // the link would hit it.
  test::WriteAll(victims / "CG2_0x00000000.smg", {7});
  std::filesystem::rename(s.dir / "SMG", s.dir / "moved");
  std::filesystem::create_directory_symlink(victims.path(), s.dir / "SMG");
  RemoveCodeGroup(s.table, 0);
  // The row goes even though its file could not be deleted as a working file; the file behind the
  // link keeps its content.
  EXPECT_EQ(s.table.EntryCount(), 2u);
  EXPECT_EQ(test::ReadAll(victims / "CG2_0x00000000.smg"), Bytes{7});
}

TEST(ReplaceCodeGroup, KeepsPlaceNumbersAndStartAndUpdatesTheRest) {
  SplitTable s;
  // Copied, since the replace overwrites the entry in place.
  TCGDescriptor before = s.table.Entries[1].Descriptor;  // code group 3 at 0x10
  auto oldFile = s.table.Entries[1].FileName;
  Bytes image = test::Pattern(100, 4);
  // The name says code group 9 at 00ABCDEF on purpose: none of that may reach the row, which
  // remains code group 3 at 0x10.
  test::WriteAll(s.dir / "CG9_0x00ABCDEF.smg", image);
  ReplaceCodeGroup(s.table, 1, s.dir / "CG9_0x00ABCDEF.smg");
  const TCGEntry& row = s.table.Entries[1];
  EXPECT_EQ(row.Descriptor.CGNumber, 3);
  EXPECT_EQ(static_cast<std::uint32_t>(row.Descriptor.StartAddr), 0x10u);
  // Worked out from the kept start: 0x10 + 100 - 1 = 0x73, where the old four bytes ended at 0x13.
  EXPECT_EQ(static_cast<std::uint32_t>(row.Descriptor.EndAddr), 0x10u + 100 - 1);  // 96 bytes more than before
  EXPECT_EQ(row.Descriptor.Class, before.Class);
  EXPECT_EQ(row.Descriptor.Mode, before.Mode);
  EXPECT_EQ(row.Descriptor.ImageHeader, FirstSixteen(image));  // code group 3 copies its header
  std::uint32_t sum = 0;
  for (auto b : image) sum += b;
  EXPECT_EQ(static_cast<std::uint16_t>(row.Descriptor.Checksum), sum & 0xFFFF);
  EXPECT_EQ(row.FileName, s.dir / "CG9_0x00ABCDEF.smg");
  // Replacing does not delete the split's file, though no row names it any longer.
  EXPECT_TRUE(std::filesystem::exists(oldFile));
}

// An add marks the row CRAMFS by what its image holds, and a replace marks it anew.
TEST(ReplaceCodeGroup, TheCramfsMarkFollowsTheImage) {
  TempDir dir;
  Bytes cramfs = test::Pattern(200, 3);
  const std::uint8_t magic[] = {0x45, 0x3D, 0xCD, 0x28};
  std::copy(std::begin(magic), std::end(magic), cramfs.begin());
  // The second form of a CRAMFS image: 4096 bytes of 0xFF, then the superblock.
  Bytes prefixed(4096 + cramfs.size(), 0xFF);
  std::copy(cramfs.begin(), cramfs.end(), prefixed.begin() + 4096);
  test::WriteAll(dir / "CG5_0x00100000.smg", cramfs);
  test::WriteAll(dir / "plain.smg", test::Pattern(200, 4));
  test::WriteAll(dir / "prefixed.smg", prefixed);
  CodeGroupTable table;
  AddCodeGroup(table, dir / "CG5_0x00100000.smg");
  EXPECT_EQ(table.Entries[0].IsCramfs, 1);
  // The mark has to be cleared as well as set, or a plain image would go on being listed as
  // CRAMFS.
  ReplaceCodeGroup(table, 0, dir / "plain.smg");
  EXPECT_EQ(table.Entries[0].IsCramfs, 0);
  ReplaceCodeGroup(table, 0, dir / "prefixed.smg");
  EXPECT_EQ(table.Entries[0].IsCramfs, 1);
  // The number survives two replacements whose file names carry none.
  EXPECT_EQ(table.Entries[0].Descriptor.CGNumber, 5);
}

TEST(ReplaceCodeGroup, AFailureLeavesTheRowAsItWas) {
  SplitTable s;
  // A copy of the whole entry, taken before the attempt that fails.
  TCGEntry before = s.table.Entries[2];
  EXPECT_THROW(ReplaceCodeGroup(s.table, 2, s.dir / "missing.smg"), platform::IoError);
  EXPECT_EQ(s.table.Entries[2].Descriptor, before.Descriptor);
  EXPECT_EQ(s.table.Entries[2].FileName, before.FileName);
  // A row number past either end changes nothing.
  const auto rows = [&] {
    // A snapshot of the fields a replace may change, as tuples that compare as a whole.
    std::vector<std::tuple<TCGDescriptor, std::filesystem::path, int>> r;
    for (const TCGEntry& e : s.table.Entries) r.emplace_back(e.Descriptor, e.FileName, e.IsCramfs);
    return r;
  };
  const auto unchanged = rows();
  for (std::ptrdiff_t bad : {-1, 3}) {
    // The file given exists, so a replace that wrongly went ahead would show up in the snapshot.
    EXPECT_NO_THROW(ReplaceCodeGroup(s.table, bad, s.dir / "x.sbf"));
    EXPECT_EQ(rows(), unchanged) << bad;
  }
}

}  // namespace
}  // namespace corvane::sbf
