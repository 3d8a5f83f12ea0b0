/*
 * Checks the report that inspecting an SBF file gives: its descriptors, its blocks, the sums
 * stored and computed for them, and the findings. Most tests build a sound file in memory, damage
 * or rearrange it, write it to a temporary folder and inspect it there. Findings are compared as
 * exact sets of checks, so one kind of damage must not set off unrelated complaints. Damage is
 * reported as findings, while a path that cannot be read as a regular file raises an IoError.
 */
#include "sbf/inspect.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <functional>
#include <set>
#include <span>

#include "platform/io_error.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"
#include "sbf_fixture.h"
#include "support/host.h"

namespace corvane::sbf {
namespace {

using test::Bytes;
using test::Cg;
using test::DescriptorFields;
using test::Rdl;
using test::TempDir;

// Summed in 64 bits and cut by the caller, as image checksums keep 16 bits and block sums 32.
std::uint64_t Sum(const Bytes& b) {
  std::uint64_t s = 0;
  for (std::uint8_t v : b) s += v;
  return s;
}

// RDL1 (64 bytes), code groups 0 and 1 (256 bytes each, one shared block) and CG5.
// Descriptors at 770, 802, 834, 866; blocks at 898 (RDL1), 991 (CG0+CG1), 1532 (CG5);
// CG5's image at 1549..6548, its trailer at 6549; 6561 bytes in all.
struct Phone {
  // The images stand in the order of the descriptors below, which is how the fixture pairs them.
  Bytes rdl = test::Pattern(64, 4), cg0 = test::Pattern(256, 1), cg1 = test::Pattern(256, 2),
        cg5 = test::Pattern(5000, 3);
  // Code group 1 starts at 0x100, right behind the 256 bytes of code group 0, as two images
  // sharing a block must.
  std::vector<DescriptorFields> d = {Rdl(1, 0x20000, 64), Cg(0, 0, 256), Cg(1, 0x100, 256), Cg(5, 0x0010A000, 5000)};
  Bytes file = test::ListedSbf(d, {rdl, cg0, cg1, cg5});
};

// The folder is gone when this returns; the result is used without the file.
SbfInspection Inspect(const Bytes& file) {
  TempDir dir;
  test::WriteAll(dir / "x.sbf", file);
  return InspectSBF(dir / "x.sbf");
}

// A multiset ignores the order of the findings but keeps their number, so the same check reported
// twice differs from once.
std::multiset<SbfCheck> Checks(const SbfInspection& r, SbfSeverity severity) {
  std::multiset<SbfCheck> out;
  for (const auto& f : r.findings)
    if (f.severity == severity) out.insert(f.check);
  return out;
}

// One line per finding, mostly shown when an expectation fails.
std::string Describe(const SbfInspection& r) {
  std::string s;
  for (const auto& f : r.findings) s += std::string(SeverityName(f.severity)) + ": " + f.text + "\n";
  return s;
}

TEST(InspectSBF, SoundFileIsDescribedInFull) {
  Phone p;
  ASSERT_EQ(p.file.size(), 6561u);
  const SbfInspection r = Inspect(p.file);

  EXPECT_TRUE(r.findings.empty()) << Describe(r);
  EXPECT_TRUE(r.Sound());
  EXPECT_EQ(r.fileSize, 6561u);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.countHigh, 0);
  EXPECT_EQ(r.endOfBlocks, 6561u);

  ASSERT_EQ(r.descriptors.size(), 4u);
  // Code groups 0 and 1 both point at block 1, so block and descriptor indexes part ways from
  // there on.
  const std::size_t wantBlock[] = {0, 1, 1, 2};
  const Bytes* images[] = {&p.rdl, &p.cg0, &p.cg1, &p.cg5};
  for (std::size_t i = 0; i < 4; ++i) {
    // The table starts behind the 768-byte header area and the two count bytes, with 32 bytes for
    // each descriptor.
    EXPECT_EQ(r.descriptors[i].offset, 770 + 32 * i);
    EXPECT_EQ(r.descriptors[i].block, wantBlock[i]) << i;
    EXPECT_EQ(r.descriptors[i].imageChecksum, static_cast<std::uint16_t>(Sum(*images[i]))) << i;
  }
  EXPECT_EQ(r.descriptors[3].descriptor.StartAddr, 0x0010A000u);
  EXPECT_EQ(r.descriptors[0].descriptor.RDLNumber, 1);

  ASSERT_EQ(r.blocks.size(), 3u);
  struct Want {
    std::uint64_t offset;
    std::uint32_t length, address;
    std::vector<std::size_t> owners;
  } want[] = {{898, 64, 0x20000, {0}}, {991, 512, 0, {1, 2}}, {1532, 5000, 0x0010A000, {3}}};
  // Each block takes 29 bytes besides its images, 17 in front and 12 behind: 898 + 29 + 64 = 991,
  // and 991 + 29 + 512 = 1532.
  for (std::size_t k = 0; k < 3; ++k) {
    const SbfBlockInfo& b = r.blocks[k];
    EXPECT_EQ(b.offset, want[k].offset) << k;
    EXPECT_EQ(b.blockLength, want[k].length) << k;
    EXPECT_EQ(b.blockAddress, want[k].address) << k;
    EXPECT_EQ(b.descriptors, want[k].owners) << k;
    // The sums are optional, empty for a block that was not read whole, so they must be there
    // before the next line reads them.
    ASSERT_TRUE(b.storedSum && b.computedSum) << k;
    EXPECT_EQ(*b.storedSum, *b.computedSum) << k;
    EXPECT_TRUE(b.prefixOk && b.suffixOk) << k;
  }
  // The shared block sums both images behind its seed.
  const std::uint64_t seed = 3 + 0x02 /* 512 = 00 00 02 00 */ + 0;
  // The sum covers more than the image bytes, so block length and address feed into it too; here
  // the address is 0 and adds nothing.
  EXPECT_EQ(*r.blocks[1].computedSum, static_cast<std::uint32_t>(seed + Sum(p.cg0) + Sum(p.cg1)));
}

// Each file is the sound one broken in one way; the report must name exactly the
// checks listed, no more and no fewer, and point at the place of the damage.
TEST(InspectSBF, FlagsEachKindOfDamage) {
  using C = SbfCheck;
  // Toggles the lowest bit, which shifts a byte sum by exactly one and so cannot go unnoticed.
  auto flip = [](std::size_t at) { return [at](Bytes& f) { f[at] ^= 0x01; }; };
  // Descriptor fields are stored lowest byte first, unlike the block header's length, where 512
  // reads 00 00 02 00. Setting RDL1's end to 0x2003E makes its range 63 bytes while its block
  // still holds 64.
  auto setLittle32 = [](std::size_t at, std::uint32_t v) {
    return [at, v](Bytes& f) {
      for (int k = 0; k < 4; ++k) f[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
  };
  auto cut = [](std::size_t size) { return [size](Bytes& f) { f.resize(size); }; };
  // A flipped image byte breaks two sums at once, the block's and the descriptor's. For CG5 the
  // first finding points at the descriptor's checksum field, 866 + 28 = 894, and not at the
  // flipped byte, since a sum cannot tell which byte is wrong.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::multiset<C> errors;
    std::multiset<C> warnings;
    std::uint64_t firstOffset;  // of the first finding
  } cases[] = {
      {"flipped image byte of CG5", flip(3000), {C::BlockSum, C::Checksum}, {}, 866 + 28},
      {"flipped image byte of CG0 in the shared block", flip(1100), {C::BlockSum, C::Checksum}, {}, 802 + 28},
      {"flipped image byte of CG1 in the shared block", flip(1300), {C::BlockSum, C::Checksum}, {}, 834 + 28},
      {"wrong trailer suffix", flip(6549 + 6), {C::BlockTrailerSuffix}, {}, 6549 + 4},
      {"wrong stored block sum", flip(6549 + 3), {C::BlockSum}, {}, 6549},
      {"wrong header prefix", flip(991 + 8), {C::BlockHeaderPrefix}, {}, 991},
      {"wrong descriptor checksum", flip(770 + 28), {C::Checksum}, {}, 770 + 28},
      {"block address differs", flip(1532 + 16), {C::BlockAddress, C::BlockSum}, {}, 1532 + 13},
      {"descriptor range differs from BlockLength", setLittle32(770 + 8, 0x2003E), {C::BlockLength}, {}, 898 + 9},
      {"code group 1 not right behind code group 0", setLittle32(834 + 4, 0x101), {C::CodeGroupPair}, {}, 834},
      {"cut short inside an image", cut(4000), {C::CutShort}, {}, 1532},
      {"cut short inside a trailer", cut(6555), {C::CutShort}, {}, 1532},
      {"cut short inside a block header", cut(1000), {C::CutShort}, {}, 991},
      // Cut before the first block's header is whole, or with that header's fixed bytes
      // wrong, a file is not told from any other: one finding, where it shows.
      {"cut short inside the first block's header", cut(900), {C::NotSbf}, {}, 900},
      {"cut short inside the descriptor table", cut(850), {C::NotSbf}, {}, 768},
      {"cut short inside the header area", cut(500), {C::NotSbf}, {}, 500},
      {"empty file", cut(0), {C::NotSbf}, {}, 0},
      {"wrong header prefix of the first block", flip(898), {C::NotSbf}, {}, 898},
      {"BlockLength far past the end",
       [](Bytes& f) { std::fill(f.begin() + 898 + 9, f.begin() + 898 + 13, 0xFF); },
       {C::BlockLength, C::CutShort},
       {},
       898 + 9},
      {"trailing bytes",
       [](Bytes& f) {
         f.insert(f.end(), {1, 2, 3});
       },
       {C::TrailingBytes},
       {},
       6561},
      {"count byte 769 not zero", [](Bytes& f) { f[769] = 1; }, {}, {C::Count}, 769},
      // A count of 0 stands for a table of 256, whose first block is not found behind it.
      {"count 0 with descriptors behind it", [](Bytes& f) { f[768] = 0; }, {C::NotSbf}, {}, 6561},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so damage does not add up.
    Phone p;
    c.damage(p.file);
    const SbfInspection r = Inspect(p.file);
    EXPECT_EQ(Checks(r, SbfSeverity::Error), c.errors) << c.name << "\n" << Describe(r);
    EXPECT_EQ(Checks(r, SbfSeverity::Warning), c.warnings) << c.name << "\n" << Describe(r);
    // Warnings leave a file sound; only errors take that away.
    EXPECT_EQ(r.Sound(), c.errors.empty()) << c.name;
    // Must stop the test when the list is empty, because the next line reads its first element.
    ASSERT_FALSE(r.findings.empty()) << c.name;
    EXPECT_EQ(r.findings.front().offset, c.firstOffset) << c.name << "\n" << Describe(r);
    for (const auto& f : r.findings) {
      // A finding has to fit on one line, as reports are put together line by line.
      EXPECT_EQ(f.text.find('\n'), std::string::npos) << c.name;
      EXPECT_FALSE(f.text.empty()) << c.name;
    }
  }
}

// A file that is not an SBF file is one finding that says so, and nothing of it is read
// as descriptors or blocks.
TEST(InspectSBF, AFileThatIsNotAnSbfFileIsOneFinding) {
  TempDir dir;
  Bytes other = test::Pattern(20000, 9);
  // A count of 3 puts the first block at 770 + 3 * 32 = 866, the offset that the finding has to
  // name.
  other[768] = 3;
  test::WriteAll(dir / "x.sbf", other);
  const SbfInspection r = InspectSBF(dir / "x.sbf");
  EXPECT_FALSE(r.isSbf);
  EXPECT_FALSE(r.Sound());
  EXPECT_EQ(r.fileSize, 20000u);
  // Bytes that happen to lie where a table would be must not be offered as descriptors.
  EXPECT_TRUE(r.descriptors.empty());
  EXPECT_TRUE(r.blocks.empty());
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].check, SbfCheck::NotSbf);
  EXPECT_EQ(r.findings[0].offset, 866u);
  EXPECT_EQ(r.findings[0].text, (dir / "x.sbf").string() +
                                    " is not an SBF file: the first block's header at offset 866 (behind a table of "
                                    "3 descriptors) starts with " +
                                    HexBytesText(std::span(other).subspan(866, 9)) + ", not with 020000000000030201.");
}

// Each descriptor tells whether its image holds a CRAMFS file system, whatever its number;
// code group 0's image is looked for in the block it shares.
TEST(InspectSBF, DescriptorsTellWhetherTheirImagesHoldCramfs) {
  // The file is rebuilt after the images change, since the one made with the struct holds the old
  // bytes.
  Phone p;
  const std::uint8_t magic[] = {0x45, 0x3D, 0xCD, 0x28};
  p.cg0 = test::Pattern(256, 1);
  std::copy(std::begin(magic), std::end(magic), p.cg0.begin());
  // The prefixed form: 4096 bytes of 0xFF, the magic number, then zeros up to the 5000 bytes that
  // the descriptor promises. That leaves 904 bytes from the magic number on, enough for a
  // superblock.
  p.cg5 = Bytes(4096, 0xFF);
  p.cg5.insert(p.cg5.end(), std::begin(magic), std::end(magic));
  p.cg5.resize(5000, 0);
  p.file = test::ListedSbf(p.d, {p.rdl, p.cg0, p.cg1, p.cg5});
  const SbfInspection r = Inspect(p.file);
  // CG0 and CG1 share a block, so a search over the whole block instead of each image's part would
  // wrongly mark CG1 as well.
  const bool holds[] = {false, true, false, true};  // RDL1, CG0, CG1, CG5
  ASSERT_EQ(r.descriptors.size(), std::size(holds));
  for (std::size_t i = 0; i < std::size(holds); ++i) EXPECT_EQ(r.descriptors[i].holdsCramfs, holds[i]) << i;
}

// A table of 256 descriptors is written with the count bytes 00 01; readers take the
// count byte 0 and find no descriptors, but the block behind the table tells what it is.
TEST(InspectSBF, ATableOf256IsReadAsNoneAndToldOf) {
  std::vector<DescriptorFields> d;
  std::vector<Bytes> images;
  for (std::uint32_t i = 0; i < 256; ++i) {
    // The ranges of 16 bytes lie end to end, so the table brings no overlap findings of its own.
    d.push_back(Cg(5, 0x100000 + 16 * i, 16));
    images.push_back(test::Pattern(16, static_cast<std::uint8_t>(i)));
  }
  const Bytes file = test::ListedSbf(d, images);
  // 256 is 0x100, stored low byte first. The byte that readers take as the count is therefore 0.
  ASSERT_EQ(file[768], 0);
  ASSERT_EQ(file[769], 1);
  const SbfInspection r = Inspect(file);
  EXPECT_TRUE(r.isSbf);
  EXPECT_TRUE(r.descriptors.empty());
  // Two separate warnings are expected for the count, which a plain set would merge into one.
  EXPECT_EQ(Checks(r, SbfSeverity::Warning), (std::multiset<SbfCheck>{SbfCheck::Count, SbfCheck::Count}));
  // With no descriptors read, the blocks would begin at 770, and everything from there on counts
  // as trailing.
  EXPECT_EQ(Checks(r, SbfSeverity::Error), std::multiset<SbfCheck>{SbfCheck::TrailingBytes});
  // The offset is the end of a full table: 770 + 256 * 32 = 8962.
  EXPECT_NE(Describe(r).find("a block header at offset 8962 suggests 256 descriptors"), std::string::npos)
      << Describe(r);
}

// Images that a flasher would load over each other, or past FFFFFFFF: code groups are
// compared with code groups and RDL entries with RDL entries, and an empty image loads
// nowhere.
TEST(InspectSBF, OverlappingAndWrappingLoadRanges) {
  using C = SbfCheck;
  // The later descriptor is named first in an overlap text, and the earlier one it collides with
  // second. A range that wraps is still compared: FFFFF000..00000FFF covers the addresses from 0
  // to FFF, so CG6 at 800 collides with it.
  struct Case {
    const char* name;
    std::vector<DescriptorFields> d;
    std::multiset<C> errors;
    std::vector<std::string> texts;  // of the findings, in order
  } cases[] = {
      {"CG5 grown over CG6",
       {Cg(5, 0x00100000, 0x20000), Cg(6, 0x00110000, 0x10000)},
       {C::AddressOverlap},
       {"descriptor 1 (CG6): its range 00110000..0011FFFF overlaps that of descriptor 0 (CG5), 00100000..0011FFFF"}},
      {"one start address",
       {Cg(5, 0x00100000, 16), Cg(7, 0x00200000, 16), Cg(6, 0x00100000, 32)},
       {C::AddressOverlap},
       {"descriptor 2 (CG6): its range 00100000..0010001F overlaps that of descriptor 0 (CG5), 00100000..0010000F"}},
      {"two RDL entries",
       {Rdl(2, 0x00020000, 64), Rdl(1, 0x00020010, 64)},
       {C::AddressOverlap},
       {"descriptor 1 (RDL1): its range 00020010..0002004F overlaps that of descriptor 0 (RDL2), 00020000..0002003F"}},
      {"a range past FFFFFFFF",
       {Cg(5, 0xFFFFF000, 0x2000)},
       {C::AddressWrap},
       {"descriptor 0 (CG5): its range FFFFF000..00000FFF runs past FFFFFFFF"}},
      {"a range past FFFFFFFF onto another",
       {Cg(5, 0xFFFFF000, 0x2000), Cg(6, 0x00000800, 16)},
       {C::AddressWrap, C::AddressOverlap},
       {"descriptor 0 (CG5): its range FFFFF000..00000FFF runs past FFFFFFFF",
        "descriptor 1 (CG6): its range 00000800..0000080F overlaps that of descriptor 0 (CG5), FFFFF000..00000FFF"}},
      {"an RDL entry where a code group loads", {Rdl(1, 0x00100000, 64), Cg(5, 0x00100000, 64)}, {}, {}},
      {"an empty image where another loads", {Cg(5, 0x00100000, 64), Cg(6, 0x00100000, 0)}, {}, {}},
      {"side by side, up to FFFFFFFF", {Cg(5, 0xFFFFF000, 0x1000), Cg(6, 0x00000000, 16)}, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> images;
    // The size comes back from the range in unsigned arithmetic. For FFFFF000..00000FFF it wraps
    // to 0x2000, and for an empty image, whose end is start - 1, it gives 0.
    for (const DescriptorFields& d : c.d) images.push_back(test::Pattern(d.end - d.start + 1u, d.cg));
    const SbfInspection r = Inspect(test::ListedSbf(c.d, images));
    EXPECT_EQ(Checks(r, SbfSeverity::Error), c.errors) << c.name << "\n" << Describe(r);
    std::vector<std::string> texts;
    for (const auto& f : r.findings) texts.push_back(f.text);
    // Texts are compared in order, unlike the checks above.
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

TEST(InspectSBF, CutShortFileSaysHowFarItShouldReach) {
  Phone p;
  // Leaves 2451 of CG5's 5000 image bytes, as its image starts at 1549.
  p.file.resize(4000);
  const SbfInspection r = Inspect(p.file);
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].text,
            "block 2 at offset 1532 (CG5) claims 5000 image bytes, up to offset 6561, but the file ends at 4000");
  // Where the blocks would end if the file were whole, not where it stops: 1549 + 5000 + 12 =
  // 6561.
  EXPECT_EQ(r.endOfBlocks, 6561u);
  ASSERT_EQ(r.blocks.size(), 3u);
  // The block is still listed, but a sum over part of an image would only mislead, so none is
  // given. The whole block in front keeps its sum.
  EXPECT_FALSE(r.blocks[2].computedSum);
  EXPECT_FALSE(r.blocks[2].storedSum);
  EXPECT_FALSE(r.descriptors[3].imageChecksum);
  EXPECT_TRUE(r.blocks[1].computedSum);
}

TEST(InspectSBF, BlocksBehindACutAreCountedAsMissing) {
  Phone p;
  // Bytes 9 to 12 of the first block's header hold its length, which now reads FFFFFFFF.
  std::fill(p.file.begin() + 898 + 9, p.file.begin() + 898 + 13, 0xFF);
  const SbfInspection r = Inspect(p.file);
  // Searched for by kind, because a length that disagrees with the descriptor is reported in front
  // of it.
  const auto cut = std::find_if(r.findings.begin(), r.findings.end(),
                                [](const SbfFinding& f) { return f.check == SbfCheck::CutShort; });
  ASSERT_NE(cut, r.findings.end());
  EXPECT_NE(cut->text.find("the 3 descriptors behind it have no block"), std::string::npos) << cut->text;
  // The 64-bit start value matters: 898 + 29 + FFFFFFFF is past 32 bits and would wrap to a small
  // offset.
  EXPECT_EQ(r.endOfBlocks, std::uint64_t{898} + 29 + 0xFFFFFFFFu);
  EXPECT_EQ(r.blocks.size(), 1u);
  // A wrong length hides where the next block starts, so the later descriptors are left without
  // one.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(r.descriptors[i].block) << i;
}

TEST(InspectSBF, CodeGroupPairRules) {
  TempDir dir;
  // The blocks are laid out by hand in several cases, because the descriptors alone do not
  // describe a valid pairing.
  Bytes cg0 = test::Pattern(256, 1), cg1 = test::Pattern(256, 2), rdl = test::Pattern(64, 4), cg5 = test::Pattern(99);
  struct Case {
    const char* name;
    Bytes file;
    std::multiset<SbfCheck> errors;
  } cases[] = {
      // Another descriptor between them; the blocks are where a reader looks for them.
      {"RDL between CG0 and CG1",
       test::SbfFile({Cg(0, 0, 256), Rdl(1, 0x20000, 64), Cg(1, 0x100, 256)},
                     [&] {
                       Bytes both = cg0;
                       both.insert(both.end(), cg1.begin(), cg1.end());
                       // The shared block follows RDL1's although CG0 comes first in the table: it
                       // lies at CG1's place.
                       Bytes data = test::Block(64, 0x20000, rdl), shared = test::Block(512, 0, both);
                       data.insert(data.end(), shared.begin(), shared.end());
                       return data;
                     }()),
       {SbfCheck::CodeGroupPair}},
      {"CG0 with no CG1",
       test::SbfFile({Cg(0, 0, 256), Cg(5, 0x1000, 99)}, test::Block(99, 0x1000, cg5)),
       {SbfCheck::CodeGroupPair}},
      {"CG0 last",
       test::SbfFile({Cg(5, 0x1000, 99), Cg(0, 0, 256)}, test::Block(99, 0x1000, cg5)),
       {SbfCheck::CodeGroupPair}},
      // A code group 1 without a 0 has a block of its own.
      {"CG1 alone", test::SbfFile({Cg(1, 0x100, 256)}, test::Block(256, 0x100, cg1)), {}},
      {"CG0 of 1 MiB + 1",
       test::WellFormedSbf({Cg(0, 0, 1048577), Cg(1, 1048577, 16)}, {Bytes(1048577, 0), Bytes(16, 0)}),
       {SbfCheck::CodeGroup0Size}},
      {"CG0 of exactly 1 MiB",
       test::WellFormedSbf({Cg(0, 0, 1048576), Cg(1, 1048576, 16)}, {Bytes(1048576, 0), Bytes(16, 0)}),
       {}},
  };
  // An unpaired code group 0 owns no block, so those files hold just CG5's. The size limit is
  // tried at its edge: 1048576 bytes pass, one more does not.
  for (const Case& c : cases) {
    // These fixtures leave Checksum 0; only the all-zero images match it, so ignore that check here.
    SbfInspection r = Inspect(c.file);
    std::multiset<SbfCheck> errors = Checks(r, SbfSeverity::Error);
    // Erasing by key removes every copy of the check, however many descriptors it was reported
    // for.
    errors.erase(SbfCheck::Checksum);
    EXPECT_EQ(errors, c.errors) << c.name << "\n" << Describe(r);
  }
}

TEST(InspectSBF, SharedBlockFeedsBothChecksums) {
  // Code group 0 between other entries still pairs with the next code group 1, as splitting does.
  Bytes cg0 = test::Pattern(256, 1), cg1 = test::Pattern(256, 2), rdl = test::Pattern(64, 4);
  Bytes both = cg0;
  both.insert(both.end(), cg1.begin(), cg1.end());
  Bytes data = test::Block(64, 0x20000, rdl), shared = test::Block(512, 0, both);
  data.insert(data.end(), shared.begin(), shared.end());
  const SbfInspection r = Inspect(test::SbfFile({Cg(0, 0, 256), Rdl(1, 0x20000, 64), Cg(1, 0x100, 256)}, data));
  ASSERT_EQ(r.blocks.size(), 2u);
  // The owners are descriptor indexes, not code group numbers; index 1 between them is the RDL
  // entry.
  EXPECT_EQ(r.blocks[1].descriptors, (std::vector<std::size_t>{0, 2}));
  // The block's 512 bytes are split at 256, the length of code group 0's range, and each half
  // counts towards its own descriptor.
  EXPECT_EQ(r.descriptors[0].imageChecksum, static_cast<std::uint16_t>(Sum(cg0)));
  EXPECT_EQ(r.descriptors[2].imageChecksum, static_cast<std::uint16_t>(Sum(cg1)));
  EXPECT_EQ(r.descriptors[1].imageChecksum, static_cast<std::uint16_t>(Sum(rdl)));
}

TEST(InspectSBF, HeaderTexts) {
  Phone p;
  // Writes the characters without a closing zero; the zero comes from the bytes already in the
  // header area.
  auto put = [&](std::size_t at, const std::string& s) {
    std::copy(s.begin(), s.end(), p.file.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0, "Multi-Interface");
  put(256, "3.50");
  // The 0x01 behind "2.0" makes the whole text unreadable.
  put(288, "2.0\x01");
  put(320, "Tue March 05 14:07:09 2024");
  p.file[718] = 2;
  const SbfInspection r = Inspect(p.file);
  ASSERT_EQ(r.headerTexts.size(), 5u);
  EXPECT_EQ(r.headerTexts[0].text, "Multi-Interface");
  EXPECT_EQ(r.headerTexts[1].text, "3.50");
  // No value means that the bytes are not text, which differs from the empty string expected for
  // the unused fifth entry.
  EXPECT_EQ(r.headerTexts[2].text, std::nullopt);  // not printable
  EXPECT_EQ(r.headerTexts[3].text, "Tue March 05 14:07:09 2024");
  EXPECT_EQ(r.headerTexts[3].offset, 320u);
  EXPECT_EQ(r.headerTexts[4].text, "");
  EXPECT_EQ(r.headerFlag, 2);
  // The header area means nothing to a reader: none of this is a finding.
  EXPECT_TRUE(r.findings.empty()) << Describe(r);

  // A text without a zero behind it ends where the next one starts.
  std::fill(p.file.begin() + 256, p.file.begin() + 288, 'A');
  // Fills the 32 bytes from 256 to 287. The text must stop there and not run on into the one at
  // 288.
  EXPECT_EQ(Inspect(p.file).headerTexts[1].text, std::string(32, 'A'));
}

TEST(InspectSBF, EmptyTableIsSound) {
  const SbfInspection r = Inspect(test::SbfFile({}, {}));
  EXPECT_TRUE(r.findings.empty()) << Describe(r);
  // The smallest file there is: 768 bytes of header area and the two count bytes, with no block
  // behind them.
  EXPECT_EQ(r.fileSize, 770u);
  EXPECT_EQ(r.endOfBlocks, 770u);
  EXPECT_TRUE(r.descriptors.empty());
  EXPECT_TRUE(r.blocks.empty());
}

TEST(InspectSBF, AssembledFilePassesEveryCheck) {
  TempDir dir;
  // The sizes are chosen for their edges: CG0's 300 bytes end where CG1 starts (300 = 0x12C), and
  // CG34 is 5 bytes over 1 MiB, so it does not fit into one read.
  const Bytes rdl = test::Pattern(100, 4), cg0 = test::Pattern(300, 1), cg1 = test::Pattern(700, 2),
              cg34 = test::Pattern(1048576 + 5, 3);
  test::WriteAll(dir / "RDL1_0x00020000.smg", rdl);
  test::WriteAll(dir / "CG0_0x00000000.smg", cg0);
  test::WriteAll(dir / "CG1_0x0000012C.smg", cg1);
  test::WriteAll(dir / "CG34_0x00400000.smg", cg34);
  CodeGroupTable table;
  // Added out of order on purpose. The table sorts them into RDL1, CG0, CG1, CG34, which brings
  // the pair together for the shared block.
  for (const char* name : {"CG34_0x00400000.smg", "CG1_0x0000012C.smg", "RDL1_0x00020000.smg", "CG0_0x00000000.smg"})
    AddCodeGroup(table, dir / name);
  // The clock is passed in, so the date text in the header can be compared exactly.
  AssembleSBF(table, dir / "out.sbf", {}, {}, [] { return platform::LocalDateTime{2024, 3, 5, 3, 14, 7, 9}; });

  std::vector<int> progress;
  const SbfInspection r = InspectSBF(dir / "out.sbf", [&](int p) { progress.push_back(p); });
  EXPECT_TRUE(r.findings.empty()) << Describe(r);
  EXPECT_EQ(r.headerTexts[0].text, "Multi-Interface");
  EXPECT_EQ(r.headerTexts[1].text, "3.50");
  EXPECT_EQ(r.headerTexts[2].text, "2.00");
  EXPECT_EQ(r.headerTexts[3].text, "Tue March 05 14:07:09 2024");
  EXPECT_EQ(r.headerTexts[4].text, "Multi-Interface Super File CSF");
  EXPECT_EQ(r.headerFlag, 2);
  EXPECT_EQ(r.count, 4);
  ASSERT_EQ(r.blocks.size(), 3u);
  // Code groups 0 and 1 together: 300 + 700.
  EXPECT_EQ(r.blocks[1].blockLength, 1000u);
  EXPECT_EQ(r.blocks[2].blockLength, 1048581u);
  for (const auto& info : r.descriptors) {
    // Must be there before it is read below; an image that could not be read leaves it empty.
    ASSERT_TRUE(info.imageChecksum) << info.index;
    // Ties the two sides together: what the assembler wrote into each descriptor is what the
    // inspection sums up from the image.
    EXPECT_EQ(*info.imageChecksum, info.descriptor.Checksum) << info.index;
  }
  // The file is read in 1 MiB pieces: a report per piece, ending full.
  ASSERT_GE(progress.size(), 2u);
  // Progress may repeat a value but must not step back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
}

TEST(InspectSBF, RefusesAllButRegularFilesAtOnce) {
  CORVANE_LINUX_ONLY("Windows has no FIFOs in folders nor /dev/zero");
#ifndef _WIN32
  TempDir dir;
  // Fails the test at once if the FIFO cannot be made, since a missing path would raise a
  // different error.
  ASSERT_EQ(::mkfifo((dir / "fifo.sbf").c_str(), 0600), 0);
  // Nobody writes into the FIFO and /dev/zero never ends: either would hang if it were read.
  for (const std::filesystem::path& path : {dir / "fifo.sbf", std::filesystem::path("/dev/zero")}) {
    try {
      InspectSBF(path);
      // Reached only when the inspection returned, which no path here may do.
      FAIL() << path << " was read";
    } catch (const platform::IoError& e) {
      // Both are refused with the same code, and the text gives the actual reason.
      EXPECT_EQ(e.code(), platform::kFileAccessDenied) << path;
      EXPECT_NE(e.Describe().find("not a regular file"), std::string::npos) << e.Describe();
    }
  }
#endif
}

// A path with nothing behind it is an exception and not a finding, so callers can tell a file that
// was never opened from a damaged one.
TEST(InspectSBF, MissingFileIsAnIoError) {
  TempDir dir;
  try {
    InspectSBF(dir / "missing.sbf");
    FAIL() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code(), platform::kFileNotFound);
  }
}

}  // namespace
}  // namespace corvane::sbf
