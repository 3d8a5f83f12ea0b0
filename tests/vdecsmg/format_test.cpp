// The CRAMFS records (entry words, superblock, device numbers) against byte layouts
// written out here, the entry-list walk with its guard against lists walked twice, and
// what a file's pointer table says of each page.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cramfs_builder.h"
#include "platform/file.h"
#include "support/host.h"
#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/entry_list_walk.h"
#include "vdecsmg/image_read_buffer.h"
#include "vdecsmg/page_pointers.h"

namespace corvane::test {
namespace {

using vdecsmg::CramfsSuperblock;
using vdecsmg::EntryWords;
using vdecsmg::TFSEntry;

// Checks packed CRAMFS records by laying out bytes by hand, decoding them and encoding the fields
// again, so that a mistake made alike in both directions still shows. The list walk runs over an
// image written to a temporary file and read through a buffer: Enter opens a folder's list, Next
// steps through it, Leave closes it, and Check compares a list with those open or finished. Page
// places come from a pointer table set into a file of zeros. Word joins four bytes, lowest first,
// independently of the host's byte order and of ToBytes; at + 3 must lie inside the buffer.
std::uint32_t Word(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Mode sits in the low 16 bits of the first word with the uid above it; size takes 24 bits of the
// second with the gid above. The third holds name length and offset in units of four: 19 << 6 | 1
// means offset 76 and 4 name bytes. Pages are sizes divided by 4096, rounded up.
TEST(CramfsFormat, EntryWordsGiveTheirFields) {
  struct Case {
    std::uint32_t modeUid, sizeGid, nameLenOffset;
    unsigned type, mode, permissions;
    std::uint32_t uid, gid, size;
    std::uint64_t dataOffset;
    std::size_t nameLength, pages;
  } cases[] = {
      // a folder 0755 of owner 1000, group 100, 48 bytes of list at 76, a 4-byte name
      {0x03E841EDu, 0x64000030u, 19u << 6 | 1u, 4, 040755, 0755, 1000, 100, 48, 76, 4, 1},
      // a set-uid file of 4097 bytes: two pages; permissions leave the set-uid bit out
      {0x000089EDu, 0x00001001u, 0x3FFFFFFu << 6 | 63u, 8, 0104755, 0755, 0, 0, 4097, 0x3FFFFFFull * 4, 252, 2},
      // every size bit set: the gid above them is not part of the size
      {0xFFFFA1FFu, 0xFFFFFFFFu, 0, 10, 0120777, 0777, 0xFFFF, 0xFF, 0xFFFFFF, 0, 0, 4096},
      // an empty file
      {0x000081A4u, 0, 0, 8, 0100644, 0644, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The twelve bytes are built by shifting, low byte first, so the expected layout owes nothing
    // to ToBytes, which is compared with it further down.
    Bytes bytes(12);
    for (int i = 0; i < 4; ++i) {
      bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.modeUid >> (8 * i));
      bytes[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(c.sizeGid >> (8 * i));
      bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(c.nameLenOffset >> (8 * i));
    }
    const EntryWords e = EntryWords::FromBytes(bytes.data());
    SCOPED_TRACE(c.modeUid);
    EXPECT_EQ(e.FileType(), c.type);
    EXPECT_EQ(e.Mode(), c.mode);
    EXPECT_EQ(e.Permissions(), c.permissions);
    EXPECT_EQ(e.Uid(), c.uid);
    EXPECT_EQ(e.Gid(), c.gid);
    EXPECT_EQ(e.Size(), c.size);
    EXPECT_EQ(e.DataOffset(), c.dataOffset);
    EXPECT_EQ(e.NameLength(), c.nameLength);
    EXPECT_EQ(e.PageCount(), c.pages);

    Bytes back(12);
    e.ToBytes(back.data());
    EXPECT_EQ(back, bytes);
    // Make takes the name length and offset in bytes. Each case uses multiples of four, since a
    // remainder has no place in the packed word and the comparison could not come out equal.
    const EntryWords made = EntryWords::Make(c.mode, c.uid, c.gid, c.size, c.nameLength, c.dataOffset);
    EXPECT_EQ(made.ModeUid, c.modeUid);
    EXPECT_EQ(made.SizeGid, c.sizeGid);
    EXPECT_EQ(made.NameLenOffset, c.nameLenOffset);
  }
}

TEST(CramfsFormat, MakeKeepsTheLowBitsOfOwnerGroupAndSize) {
  // Each of the first three numbers is one bit or more too wide: 0x12345 leaves 0x2345 in 16 bits,
  // 0x1AB leaves 0xAB in 8, and 0x1000010 leaves 0x10 in 24. Mode, name length and offset must
  // come through untouched, which shows that no excess bit spills into a neighbouring field.
  const EntryWords e = EntryWords::Make(0100600, 0x12345, 0x1AB, 0x1000010, 8, 400);
  EXPECT_EQ(e.Uid(), 0x2345u);
  EXPECT_EQ(e.Gid(), 0xABu);
  EXPECT_EQ(e.Size(), 0x10u);
  EXPECT_EQ(e.Mode(), 0100600u);
  EXPECT_EQ(e.NameLength(), 8u);
  EXPECT_EQ(e.DataOffset(), 400u);
}

TEST(CramfsFormat, ListedEntriesTakeTheirWordsAndTheirNamePaddedToFour) {
  // Twelve bytes of words plus the name rounded up to four: 5 name bytes take 8, giving 20. The
  // longest name, 252 bytes, gives 264.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 12}, {1, 16}, {4, 16}, {5, 20}, {252, 264}};
  for (const auto& [name, bytes] : cases) EXPECT_EQ(vdecsmg::ListedEntrySize(name), bytes) << name;
}

TEST(CramfsFormat, SuperblockFieldsLieWhereTheFormatPutsThem) {
  // Magic is not assigned in this test, so the magic number expected at offset 0 must come from
  // the type itself.
  CramfsSuperblock s;
  s.Size = 0x11223344u;
  s.Flags = 3;
  s.Future = 0x55u;
  // Sixteen different letters, so that a signature shifted or turned round by even one byte would
  // be noticed.
  for (std::size_t i = 0; i < s.Signature.size(); ++i) s.Signature[i] = static_cast<std::uint8_t>('A' + i);
  s.Crc = 0xCAFEBABEu;
  s.Edition = 7;
  s.Blocks = 0x0102u;
  s.Files = 0x0304u;
  s.Name = {'v', 'o', 'l'};
  s.Root = EntryWords::Make(040755, 5, 6, 48, 0, 76);

  // The filler is neither zero nor a value expected below: a byte that ToBytes failed to write,
  // such as the padding behind the volume name, would remain 0xEE and fail a comparison.
  Bytes bytes(76, 0xEE);
  s.ToBytes(bytes.data());
  EXPECT_EQ(Word(bytes, 0), 0x28CD3D45u);  // the magic number, little-endian: 45 3D CD 28
  EXPECT_EQ(bytes[0], 0x45);
  EXPECT_EQ(Word(bytes, 4), 0x11223344u);
  EXPECT_EQ(Word(bytes, 8), 3u);
  EXPECT_EQ(Word(bytes, 12), 0x55u);
  EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 32), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Word(bytes, 32), 0xCAFEBABEu);
  EXPECT_EQ(Word(bytes, 36), 7u);
  EXPECT_EQ(Word(bytes, 40), 0x0102u);
  EXPECT_EQ(Word(bytes, 44), 0x0304u);
  Bytes name(16, 0);
  name[0] = 'v', name[1] = 'o', name[2] = 'l';
  EXPECT_EQ(Bytes(bytes.begin() + 48, bytes.begin() + 64), name);
  EXPECT_EQ(Word(bytes, 64), s.Root.ModeUid);
  EXPECT_EQ(Word(bytes, 68), s.Root.SizeGid);
  EXPECT_EQ(Word(bytes, 72), s.Root.NameLenOffset);

  const CramfsSuperblock back = CramfsSuperblock::FromBytes(bytes.data());
  EXPECT_EQ(back.Magic, vdecsmg::kCramfsMagic);
  EXPECT_EQ(back.Size, s.Size);
  EXPECT_EQ(back.Flags, s.Flags);
  EXPECT_EQ(back.Future, s.Future);
  EXPECT_EQ(back.Signature, s.Signature);
  EXPECT_EQ(back.Crc, s.Crc);
  EXPECT_EQ(back.Edition, s.Edition);
  EXPECT_EQ(back.Blocks, s.Blocks);
  EXPECT_EQ(back.Files, s.Files);
  EXPECT_EQ(back.VolumeName(), "vol");
  EXPECT_TRUE(back.HasCrc());
  EXPECT_EQ(back.Root.NameLenOffset, s.Root.NameLenOffset);
}

// The walk over an image the builder lays out: the root's list at 76, then each
// folder's list in pre-order.
class EntryListWalkTest : public ::testing::Test {
 protected:
  using Walk = vdecsmg::EntryListWalk<std::string>;

  // Builds the chain from file to buffer to walk, each reading through the one before. The root
  // entry is taken straight from the image bytes, so the image must hold at least the 76 bytes of
  // the superblock. No list is open afterwards: a test has to call Enter with root_ before it asks
  // for entries.
  void Open(const Bytes& image) {
    WriteAll(dir_ / "image", image);
    file_ = platform::File::OpenRead(dir_ / "image");
    window_ = std::make_unique<vdecsmg::ImageReadBuffer>(file_, file_.Size(), area_);
    walk_ = std::make_unique<Walk>(*window_, 0);
    root_ = CramfsSuperblock::FromBytes(image.data()).Root;
  }

  // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns one. A failed step is therefore recorded and the name handed back
  // regardless.
  std::string NextName() {
    TFSEntry child;
    EXPECT_EQ(walk_->Next(child), Walk::Step::Entry);
    return child.Name;
  }

  // Members are destroyed in reverse order, so the walk goes before the buffer it reads through,
  // the buffer before its memory and file, and the folder last. Reordering these declarations
  // would break that.
  TempDir dir_;
  platform::File file_;
  std::vector<std::uint8_t> area_ = std::vector<std::uint8_t>(4096);
  std::unique_ptr<vdecsmg::ImageReadBuffer> window_;
  std::unique_ptr<Walk> walk_;
  EntryWords root_;
};

TEST_F(EntryListWalkTest, ListsAreWalkedOnceAndAListBeingWalkedIsALoop) {
  Open(
      BuildCramfs(Dir("", {Dir("a", {RegularFile("x", Pattern(3))}), Dir("empty", {}), RegularFile("b", Pattern(2))})));
  EXPECT_EQ(walk_->Check(root_), Walk::Guard::Fresh);
  walk_->Enter(root_, "root");
  // Entering alone makes the list count as open, before any entry of it has been read.
  EXPECT_EQ(walk_->Check(root_), Walk::Guard::Loop);

  TFSEntry a;
  ASSERT_EQ(walk_->Next(a), Walk::Step::Entry);
  EXPECT_EQ(a.Name, "a");
  EXPECT_EQ(walk_->Check(a), Walk::Guard::Fresh);
  walk_->Enter(a, "a");
  EXPECT_EQ(walk_->Innermost(), "a");
  EXPECT_EQ(walk_->Depth(), 2u);
  EXPECT_EQ(walk_->Check(a), Walk::Guard::Loop);
  // The root is no longer innermost here, so Check has to look at every open list and not just the
  // top one.
  EXPECT_EQ(walk_->Check(root_), Walk::Guard::Loop);
  EXPECT_EQ(NextName(), "x");
  TFSEntry none;
  // Reaching the end does not close the list; Leave must follow before the parent's entries can
  // continue.
  EXPECT_EQ(walk_->Next(none), Walk::Step::End);
  walk_->Leave();
  // Once closed, the same list changes from Loop to Repeat: it is no longer an ancestor, but it
  // has been walked.
  EXPECT_EQ(walk_->Check(a), Walk::Guard::Repeat);

  // An empty list, even one that claims the offset of a list being walked, holds nothing to walk.
  TFSEntry empty;
  // The root's list resumes behind "a", although another list was walked in between: each open
  // list keeps its own position.
  ASSERT_EQ(walk_->Next(empty), Walk::Step::Entry);
  EXPECT_EQ(empty.Name, "empty");
  EXPECT_EQ(walk_->Check(empty), Walk::Guard::Fresh);
  EntryWords atRoot = EntryWords::Make(040755, 0, 0, 0, 0, root_.DataOffset());
  EXPECT_EQ(walk_->Check(atRoot), Walk::Guard::Fresh);

  EXPECT_EQ(NextName(), "b");
  EXPECT_EQ(walk_->Next(none), Walk::Step::End);
  walk_->Leave();
  EXPECT_TRUE(walk_->Empty());
  // The record of finished lists outlasts the last Leave, so even an idle walk refuses the root.
  EXPECT_EQ(walk_->Check(root_), Walk::Guard::Repeat);
}

// Lists are compared as half-open byte ranges, not by their starting offsets. [72, 80) shares
// bytes 76 to 79 with the root's [76, 124) and is refused, while [60, 76) and [124, 140) merely
// touch it and are allowed.
TEST_F(EntryListWalkTest, AListThatSharesAByteWithOneWalkedIsNotWalked) {
  // The root's list: three entries of 16 bytes, [76, 124).
  Open(
      BuildCramfs(Dir("", {RegularFile("a", Pattern(1)), RegularFile("b", Pattern(1)), RegularFile("c", Pattern(1))})));
  walk_->Enter(root_, "root");
  const EntryWords a = EntryWords::Make(040755, 0, 0, 0, 0, 0);
  auto list = [](std::uint64_t offset, std::uint32_t size) { return EntryWords::Make(040755, 0, 0, size, 0, offset); };
  struct Case {
    const char* what;
    EntryWords dir;
    Walk::Guard open, walked;  // while the root's list is walked, and after
  } cases[] = {
      {"the same list", root_, Walk::Guard::Loop, Walk::Guard::Repeat},
      {"one entry into it", list(92, 32), Walk::Guard::Loop, Walk::Guard::Repeat},
      {"its last byte", list(120, 4), Walk::Guard::Loop, Walk::Guard::Repeat},
      {"ending in its first byte", list(72, 8), Walk::Guard::Loop, Walk::Guard::Repeat},
      {"around it", list(40, 200), Walk::Guard::Loop, Walk::Guard::Repeat},
      {"right behind it", list(124, 16), Walk::Guard::Fresh, Walk::Guard::Fresh},
      {"right before it", list(60, 16), Walk::Guard::Fresh, Walk::Guard::Fresh},
      {"empty, at its offset", list(76, 0), Walk::Guard::Fresh, Walk::Guard::Fresh},
      {"an empty entry", a, Walk::Guard::Fresh, Walk::Guard::Fresh},
  };
  // Check must leave no trace: a candidate found Fresh here has to be Fresh again in the second
  // round, and the candidates overlap one another.
  for (const Case& c : cases) EXPECT_EQ(walk_->Check(c.dir), c.open) << c.what;
  TFSEntry none;
  while (walk_->Next(none) == Walk::Step::Entry) {
  }
  walk_->Leave();
  for (const Case& c : cases) EXPECT_EQ(walk_->Check(c.dir), c.walked) << c.what;
  // A list behind it is walked; one that overlaps both is told apart by the first it meets.
  walk_->Enter(list(124, 16), "behind");
  // [100, 140) meets both the finished [76, 124) and the open [124, 140); the lower one decides,
  // hence Repeat.
  EXPECT_EQ(walk_->Check(list(100, 40)), Walk::Guard::Repeat);
  // 130 is not a multiple of four and cannot be stored exactly, but the nearest offsets that can,
  // 128 and 132, both lie inside the open [124, 140) and clear of the root's list.
  EXPECT_EQ(walk_->Check(list(130, 40)), Walk::Guard::Loop);
}

TEST_F(EntryListWalkTest, AnEntryRunningPastItsListIsCutShortWhereItBegins) {
  CramfsNode root = Dir("", {RegularFile("first", Pattern(1)), RegularFile("second", Pattern(1))});
  root.size = 12 + 8 + 12 + 4;  // the second entry's name runs past the list's end
  Open(BuildCramfs(root));
  walk_->Enter(root_, "");
  EXPECT_EQ(NextName(), "first");
  TFSEntry second;
  EXPECT_EQ(walk_->Next(second), Walk::Step::CutShort);
  // The position stays at the start of the entry that did not fit: 76 plus the 20 bytes of
  // "first", not the list's end at 112.
  EXPECT_EQ(walk_->NextPosition(), 76u + 20u);
  EXPECT_EQ(walk_->Next(second), Walk::Step::CutShort);  // it stays in the list until told to leave
  walk_->Leave();
  EXPECT_TRUE(walk_->Empty());
}

TEST_F(EntryListWalkTest, AnEntryRunningPastTheImageIsTheImagesEndNotTheLists) {
  Bytes image = BuildCramfs(Dir("", {RegularFile("first", Pattern(1)), RegularFile("second", Pattern(1))}));
  const std::size_t listEnd = 76 + 2 * 20;
  // The second entry begins at 96 and the list claims to run to 116. Cutting 3 bytes leaves its
  // words whole but its name short; cutting 20 ends the image exactly where the entry begins. Both
  // must be told apart from a regular end of the list.
  for (std::size_t cut : {std::size_t{3}, std::size_t{20}}) {
    Bytes cutImage(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(listEnd - cut));
    Open(cutImage);
    walk_->Enter(root_, "");
    EXPECT_EQ(NextName(), "first");
    TFSEntry second;
    EXPECT_EQ(walk_->Next(second), Walk::Step::PastImageEnd) << cut;
    EXPECT_EQ(walk_->NextPosition(), 76u + 20u) << cut;
  }
}

TEST(CramfsFormat, ListedNamesEndAtTheirFirstNulAndUnsafeNamesAreKnown) {
  Bytes bytes(12 + 8, 0);
  const EntryWords words = EntryWords::Make(0100644, 0, 0, 0, 8, 0);
  words.ToBytes(bytes.data());
  const std::string name = "ab";
  std::copy(name.begin(), name.end(), bytes.begin() + 12);
  TFSEntry entry;
  EXPECT_EQ(vdecsmg::ReadListedEntry(bytes, entry), 20u);
  EXPECT_EQ(entry.Name, "ab");
  // The return value is the number of bytes taken, or 0 when the entry does not fit. 19 bytes hold
  // the words but miss the last byte of padding, and 11 do not even hold the words.
  EXPECT_EQ(vdecsmg::ReadListedEntry(std::span<const std::uint8_t>(bytes).first(19), entry), 0u);
  EXPECT_EQ(vdecsmg::ReadListedEntry(std::span<const std::uint8_t>(bytes).first(11), entry), 0u);

  for (const char* unsafe : {"", ".", "..", "a/b", "/"}) EXPECT_FALSE(vdecsmg::IsSafeName(unsafe)) << unsafe;
  // Only one or two dots alone are refused; three dots, a leading dot or a space make an ordinary
  // name.
  for (const char* safe : {"a", "...", ".a", "a b"}) EXPECT_TRUE(vdecsmg::IsSafeName(safe)) << safe;
}

// Device numbers as mkfs.cramfs stores them: the host's number cut to 24 bits.
TEST(CramfsFormat, DeviceNumbersSplitAsTheHostMadeThem) {
  struct Case {
    // A device entry keeps its number in the 24-bit size field. The low 8 bits are minor, the next
    // 12 major and the top 4 the rest of the minor: 0x123456 gives major 0x234 and minor 0x156.
    std::uint32_t size;
    vdecsmg::DeviceNumber device;
  } cases[] = {
      {0x000105, {1, 5}},         {0, {0, 0}}, {0x00FFFF, {255, 255}}, {0x0FFF00, {0xFFF, 0}},
      {0x123456, {0x234, 0x156}},  // minor bits 8..11 stand in bits 20..23
      {0xFFFFFF, {0xFFF, 0xFFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(vdecsmg::DecodeDevice(c.size), c.device) << c.size;
  // Whatever fits 24 bits comes back as the host's makedev put it.
  for (unsigned ma : {0u, 1u, 8u, 31u, 254u, 255u, 256u, 4095u})
    for (unsigned mi : {0u, 3u, 255u, 256u, 4095u}) {
      const auto size = static_cast<std::uint32_t>(test::DeviceNumber(ma, mi));
      // Confirms that the pair fits the size field; otherwise the comparison after it would
      // concern a number no entry can store.
      ASSERT_EQ(size & ~0xFFFFFFu, 0u) << ma << "," << mi;
      EXPECT_EQ(vdecsmg::DecodeDevice(size), (vdecsmg::DeviceNumber{ma, mi})) << ma << "," << mi;
    }
}

// A file of `pages` pages whose pointer table lies at 100 in a file system at `base`:
// the pointers (from the start of the file system) in a file of `length` bytes.
struct PointerCase {
  const char* what;
  std::uint64_t base;
  std::vector<std::uint32_t> pointers;  // one a page
  std::size_t length;
  std::vector<vdecsmg::PagePlace> expected;  // Start and End from the start of the file
};

// A pointer gives the end of its page, and the page begins where the previous one ended; the first
// begins right behind the table, at 100 + 4 × pages, so 112 for three pages and 108 for two. Equal
// ends make a hole. With 106 bytes the second pointer is cut off but its start, 150, is still
// known; with 102 the first is cut too, so the second page has no known start.
TEST(PagePointers, SayWhereEachPageLiesAndWhatItIs) {
  using K = vdecsmg::PageKind;
  // Positions below count from the start of the file system; the base is added for each case.
  const PointerCase cases[] = {
      {"stored, hole, stored",
       0,
       {150, 150, 200},
       4096,
       {{K::Stored, 112, 150}, {K::Hole, 150, 150}, {K::Stored, 150, 200}}},
      {"the same behind a prefix",
       4096,
       {150, 150, 200},
       8192,
       {{K::Stored, 112, 150}, {K::Hole, 150, 150}, {K::Stored, 150, 200}}},
      {"a hole first", 0, {108, 140}, 4096, {{K::Hole, 108, 108}, {K::Stored, 108, 140}}},
      {"a pointer that runs backwards", 0, {150, 140}, 4096, {{K::Stored, 108, 150}, {K::Backwards, 150, 140}}},
      {"8192 bytes stored, then 8193",
       0,
       {108 + 8192, 108 + 8192 + 8193},
       20000,
       {{K::Stored, 108, 108 + 8192}, {K::Overlong, 108 + 8192, 108 + 8192 + 8193}}},
      {"stored bytes past the end", 0, {150, 300}, 250, {{K::Stored, 108, 150}, {K::PastEnd, 150, 300}}},
      {"the second pointer past the end", 0, {150, 160}, 106, {{K::PastEnd, 108, 150}, {K::NoPointer, 150, 150}}},
      {"no pointer at all", 0, {150, 160}, 102, {{K::NoPointer, 108, 108}, {K::NoPointer, 0, 0}}},
  };
  for (const PointerCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes(c.length, 0);
    for (std::size_t k = 0; k < c.pointers.size(); ++k)
      for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = c.base + 100 + 4 * k + i;
        // Pointer bytes beyond the chosen length are dropped, which is how the short cases get a
        // table that is cut off in the middle.
        if (at < bytes.size()) bytes[at] = static_cast<std::uint8_t>(c.pointers[k] >> (8 * i));
      }
    TempDir dir;
    WriteAll(dir / "image", bytes);
    platform::File file = platform::File::OpenRead(dir / "image");
    std::vector<std::uint8_t> area(4096);
    vdecsmg::ImageReadBuffer window(file, file.Size(), area);
    vdecsmg::PagePointers pointers(window, c.base);
    // The smallest size that needs this many pages: three pointers give 8193 bytes, two give 4097.
    const auto size = static_cast<std::uint32_t>((c.pointers.size() - 1) * 4096 + 1);
    pointers.Open(EntryWords::Make(0100644, 0, 0, size, 0, 100));
    ASSERT_EQ(pointers.Pages(), c.expected.size());
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      const vdecsmg::PagePlace& want = c.expected[k];
      // A start of 0 stands for a place that cannot be known, so the base must not be added to it.
      const bool unknown = want.kind == K::NoPointer && want.start == 0;
      const vdecsmg::PagePlace got = pointers.Page(k);
      EXPECT_EQ(got.kind, want.kind) << k;
      EXPECT_EQ(got.start, unknown ? 0 : c.base + want.start) << k;
      EXPECT_EQ(got.end, unknown ? 0 : c.base + want.end) << k;
      // Where the pointer itself lies is reported even if it could not be read.
      EXPECT_EQ(got.pointer, c.base + 100 + 4 * k) << k;
    }
  }
}

}  // namespace
}  // namespace corvane::test
