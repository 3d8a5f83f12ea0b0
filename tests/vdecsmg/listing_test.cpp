// ListCramfsImage: every entry with its path, words and link target, the superblock,
// the CRC check, and what it makes of damaged and hostile images.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/file.h"
#include "support/host.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/cramfs_listing.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using vdecsmg::CramfsListing;
using vdecsmg::ListCramfsImage;
using Problems = std::vector<std::string>;

// One row of a wanted listing, holding its values as the image stores them, so uid is at most 16
// bits wide and gid 8.
struct Expected {
  std::string path;
  std::uint32_t mode;  // type and permission bits
  std::uint32_t uid;
  std::uint32_t gid;
  std::uint32_t size;
  // Empty for everything but a symbolic link; ExpectEntries fails on a row that breaks this.
  std::string target;
};

// As mkfs.cramfs stores it: sorted, with owners, set-id bits, links, a FIFO and (as root) a device.
struct MkfsImage {
  // Must stay the first member: members are initialized in the order they are declared, and image
  // is built from dir.
  TempDir dir;
  // Making a device and giving a folder to another group need root, so this decides both what goes
  // into the tree and what is expected of it.
  bool asRoot = test::RunsAsRoot();
  fs::path image = dir / "cg.smg";
  std::vector<Expected> expected;

  MkfsImage() {
    fs::path src = dir / "src";
    fs::create_directories(src / "bin");
    fs::create_directories(src / "dev");
    fs::create_directories(src / "empty");
    // Set explicitly because create_directories leaves the modes to the umask of whoever runs the
    // tests.
    fs::permissions(src, fs::perms(0755));
    fs::permissions(src / "bin", fs::perms(0755));
    fs::permissions(src / "dev", fs::perms(0755));
    fs::permissions(src / "empty", fs::perms(0700));
    // 70000 bytes take 18 pages of 4096: 17 full ones (69632 bytes) and one of 368, so the file
    // has more than one block.
    WriteAll(src / "bin" / "busybox", Pattern(70000, 1));
    // This has to follow the write: Linux drops the set-user-ID bit when an unprivileged process
    // writes to a file.
    fs::permissions(src / "bin" / "busybox", fs::perms(04755));
    fs::create_symlink("busybox", src / "bin" / "sh");
    test::MakeFifo(src / "dev" / "fifo", 0600);
    // A CRAMFS entry has 16 bits for the uid and 8 for the gid, so larger ids lose their upper
    // bits. A gid of 1000, for example, is stored as 232.
    std::uint32_t uid = test::UserId() & 0xFFFF, gid = test::GroupId() & 0xFF;
    std::uint32_t binGid = gid;
    if (asRoot) {
      test::MakeNode(src / "dev" / "console", test::kTypeCharDevice | 0600, test::DeviceNumber(5, 1));
      // A group unlike that of the other entries shows that the gid is taken from the entry
      // itself.
      test::SetOwner(src / "bin", 0, 5);
      binGid = 5;
    }
    MakeCramfs(src, image, {"-n", "listed", "-e", "3"});
    // The order is depth first: a folder, then what lies in it, then its next sibling. The
    // folders' size of 0 is a placeholder that ExpectEntries does not compare.
    expected = {
        {"", test::kTypeFolder | 0755, uid, gid, 0, ""},
        {"bin", test::kTypeFolder | 0755, uid, binGid, 0, ""},
        {"bin/busybox", test::kTypeRegular | 04755, uid, gid, 70000, ""},
        {"bin/sh", test::kTypeLink | 0777, uid, gid, 7, "busybox"},
        {"dev", test::kTypeFolder | 0755, uid, gid, 0, ""},
    };
    // Pushed here, between dev and dev/fifo, because "console" sorts before "fifo". The size field
    // of a device entry holds its device number instead of a length, here 0x0501 for 5, 1.
    if (asRoot)
      expected.push_back({"dev/console", test::kTypeCharDevice | 0600, uid, gid,
                          static_cast<std::uint32_t>(test::DeviceNumber(5, 1)), ""});
    expected.push_back({"dev/fifo", test::kTypeFifo | 0600, uid, gid, 0, ""});
    expected.push_back({"empty", test::kTypeFolder | 0700, uid, gid, 0, ""});
  }
};

// Targets are read again from the file the listing was made of.
void ExpectEntries(const CramfsListing& listing, const std::vector<Expected>& expected, platform::File& file) {
  // Guards the indexing below. A failed ASSERT leaves this helper only; the calling test carries
  // on with its own checks.
  ASSERT_EQ(listing.entries.size(), expected.size());
  vdecsmg::LinkTargetReader targets(file, listing);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& got = listing.entries[i];
    const Expected& want = expected[i];
    SCOPED_TRACE("/" + want.path);
    // Paths have no leading slash and the root's is empty; the slash in the trace above is there
    // for reading.
    EXPECT_EQ(listing.PathOf(i), want.path);
    // Each of the two words packs two fields: the mode is in the low half of ModeUid with the uid
    // above it, and the gid is the top byte of SizeGid with the 24-bit size below.
    EXPECT_EQ(got.entry.ModeUid & 0xFFFF, want.mode);
    EXPECT_EQ(got.entry.ModeUid >> 16, want.uid);
    EXPECT_EQ(got.entry.SizeGid >> 24, want.gid);
    if (got.entry.FileType() != 4) {  // a folder's size is its list's
      EXPECT_EQ(got.entry.Size(), want.size);
    }
    if (got.entry.FileType() == vdecsmg::kTypeSymlink) {
      const vdecsmg::LinkTargetReader::Target target = targets.Read(got.entry);
      EXPECT_EQ(target.text, want.target);
      EXPECT_EQ(target.damage, "");
    } else {
      // Checks the table, not the listing: a target given for something that is not a link would
      // otherwise go unnoticed.
      EXPECT_EQ(want.target, "");
    }
  }
}

TEST(CramfsListing, ListsEveryEntryOfAMkfsImageInStoredOrder) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  MkfsImage mkfs;
  CramfsListing listing = ListCramfsImage(mkfs.image);
  platform::File file = platform::File::OpenRead(mkfs.image);
  ExpectEntries(listing, mkfs.expected, file);
  EXPECT_EQ(listing.ProblemTexts(), Problems{});
  // The file system starts at the first byte, as there is no prefix.
  EXPECT_EQ(listing.base, 0u);
  EXPECT_TRUE(listing.superblock.HasCrc());
  EXPECT_TRUE(listing.CrcMatches());
  EXPECT_EQ(listing.superblock.VolumeName(), "listed");
  EXPECT_EQ(listing.superblock.Edition, 3u);
  // The superblock's count includes the root, as the expected list does: 7 entries, or 8 when run
  // as root with the device.
  EXPECT_EQ(listing.superblock.Files, mkfs.expected.size());
  EXPECT_EQ(listing.superblock.Size, fs::file_size(mkfs.image));
}

TEST(CramfsListing, FileSystemBehindAPrefixIsListedFrom4096) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  MkfsImage mkfs;
  // A first word of FFFFFFFF is what marks a prefix; the superblock is then looked for at 4096
  // instead of 0.
  WriteAll(mkfs.dir / "prefixed.smg", WithPrefix(ReadAll(mkfs.image), 0xFFFFFFFF));
  CramfsListing listing = ListCramfsImage(mkfs.dir / "prefixed.smg");
  EXPECT_EQ(listing.base, 4096u);
  platform::File file = platform::File::OpenRead(mkfs.dir / "prefixed.smg");
  ExpectEntries(listing, mkfs.expected, file);
  EXPECT_EQ(listing.ProblemTexts(), Problems{});
  EXPECT_TRUE(listing.CrcMatches());
}

// An image inside a larger file (a code group inside an SBF file), plain or behind a prefix:
// listed as the image alone, every offset counted from the file's start, nothing read past
// its end (the bytes behind it would break its CRC).
TEST(CramfsListing, AnImageInsideAFileIsListedWhereItLies) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  MkfsImage mkfs;
  const Bytes image = ReadAll(mkfs.image);
  for (const bool prefixed : {false, true}) {
    SCOPED_TRACE(prefixed ? "behind a prefix" : "plain");
    const Bytes inner = prefixed ? WithPrefix(image, 0xFFFFFFFF) : image;
    // The outer file is 1000 bytes of other data, the image, then 500 bytes of EE. 1000 is no
    // multiple of 4096, so the image does not start on a page boundary of the file.
    Bytes file = Pattern(1000, 9);
    file.insert(file.end(), inner.begin(), inner.end());
    file.insert(file.end(), 500, 0xEE);
    WriteAll(mkfs.dir / "outer.sbf", file);
    platform::File open = platform::File::OpenRead(mkfs.dir / "outer.sbf");
    const CramfsListing alone = ListCramfsImage(mkfs.image);
    // The two numbers are the start and the end of the image in the file, the end being the first
    // byte behind it. The name stands in for a path of its own.
    const CramfsListing inside = ListCramfsImage(open, 1000, 1000 + inner.size(), "CG34 of outer.sbf");
    // Where the superblock lies in the outer file: 1000 for the plain image, 1000 + 4096 = 5096
    // behind the prefix.
    const std::uint64_t shift = 1000 + (prefixed ? 4096 : 0);
    EXPECT_EQ(inside.base, shift);
    ExpectEntries(inside, mkfs.expected, open);
    EXPECT_EQ(inside.ProblemTexts(), Problems{});
    EXPECT_TRUE(inside.CrcMatches());
    // The loop below uses one index for both listings, so their lengths must agree first.
    ASSERT_EQ(inside.entries.size(), alone.entries.size());
    for (std::size_t i = 0; i < alone.entries.size(); ++i)
      EXPECT_EQ(inside.entries[i].position, alone.entries[i].position + shift) << alone.PathOf(i);
  }
  // Cut short by the end given, not by the file's: the CRC cannot be checked.
  Bytes file = Pattern(1000, 9);
  // Nothing follows the image this time, so the file itself holds all of it and the end passed
  // below is what cuts it.
  file.insert(file.end(), image.begin(), image.end());
  WriteAll(mkfs.dir / "outer.sbf", file);
  platform::File open = platform::File::OpenRead(mkfs.dir / "outer.sbf");
  const CramfsListing cut = ListCramfsImage(open, 1000, 1000 + image.size() - 4096, "CG34 of outer.sbf");
  ASSERT_FALSE(cut.problems.empty());
  // Only the first problem is pinned down, as the missing 4096 bytes may lead to others.
  EXPECT_EQ(CheckName(cut.problems[0].check), "cut-short");
  EXPECT_FALSE(cut.computedCrc);
  // 40 bytes cannot hold the 76-byte superblock. Without a superblock there is nothing to list, so
  // this throws instead of giving a listing with a problem.
  EXPECT_THROW(ListCramfsImage(open, 1000, 1000 + 40, "CG34 of outer.sbf"), vdecsmg::CramfsError);
}

TEST(CramfsListing, ADamagedByteIsACrcMismatch) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  MkfsImage mkfs;
  Bytes image = ReadAll(mkfs.image);
  // One flipped bit is enough, since a CRC-32 differs after any single-bit change.
  image[image.size() / 2] ^= 0x01;  // somewhere in busybox's data
  WriteAll(mkfs.image, image);
  CramfsListing listing = ListCramfsImage(mkfs.image);
  platform::File file = platform::File::OpenRead(mkfs.image);
  // Damage in a file's data leaves the listing whole, because the entries and the link's target
  // lie elsewhere in the image.
  ExpectEntries(listing, mkfs.expected, file);
  ASSERT_EQ(listing.problems.size(), 1u);
  // rfind with position 0 tests for a prefix; the values that follow in the message are not
  // compared.
  EXPECT_EQ(listing.problems[0].text.rfind("CRC mismatch: the superblock holds ", 0), 0u) << listing.problems[0].text;
  EXPECT_EQ(CheckName(listing.problems[0].check), "crc");
  // The CRC comes after the magic number, size, flags and a reserved word (4 bytes each) and the
  // 16-byte signature: 4 * 4 + 16 = 32.
  EXPECT_EQ(listing.problems[0].offset, 32u);  // where the superblock holds it
  ASSERT_TRUE(listing.computedCrc.has_value());
  EXPECT_NE(*listing.computedCrc, listing.superblock.Crc);
  EXPECT_FALSE(listing.CrcMatches());
}

TEST(CramfsListing, ACutShortImageCannotHaveItsCrcChecked) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  MkfsImage mkfs;
  Bytes image = ReadAll(mkfs.image);
  // The superblock still gives the full size, 100 bytes more than the file now has.
  image.resize(image.size() - 100);
  WriteAll(mkfs.image, image);
  CramfsListing listing = ListCramfsImage(mkfs.image);
  ASSERT_FALSE(listing.problems.empty());
  EXPECT_NE(listing.problems[0].text.find("the image is cut short and its CRC cannot be checked"), std::string::npos);
  EXPECT_EQ(CheckName(listing.problems[0].check), "cut-short");
  EXPECT_EQ(listing.problems[0].offset, image.size());  // where the file ends
  // Unlike a mismatch, which keeps the computed value, a CRC that could not be computed is left
  // empty.
  EXPECT_FALSE(listing.computedCrc.has_value());
}

TEST(CramfsListing, AnImageWithoutCrcIsNotChecked) {
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", {RegularFile("f", Text("f"))})));  // flags 0: no CRC
  CramfsListing listing = ListCramfsImage(dir / "cg.smg");
  EXPECT_FALSE(listing.superblock.HasCrc());
  EXPECT_FALSE(listing.computedCrc.has_value());
  // A missing CRC is not reported as a problem.
  EXPECT_EQ(listing.ProblemTexts(), Problems{});
  // The root counts as entry 0, so the file is entry 1.
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.PathOf(1), "f");
}

TEST(CramfsListing, FilesThatHoldNoLittleEndianCramfsAreRefused) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir src;
  fs::create_directories(src / "tree");
  WriteText(src / "tree" / "f", "f");
  MakeCramfs(src / "tree", src / "big.img", {"-N", "big"});
  // A valid image, so that its case below is refused for the first word of its prefix and nothing
  // else.
  Bytes littleImage = BuildCramfs(Dir("", {}));
  // The message is a part of the expected text, because the full one may name a folder that
  // differs from run to run.
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"10 bytes", Pattern(10), "it ends before the 76-byte superblock at offset 0"},
      {"a prefix and 40 bytes", WithPrefix(Pattern(40), 0xFFFFFFFF),
       "ends before the 76-byte superblock at offset 4096"},
      {"random bytes", Pattern(5000), "no CRAMFS magic number at offset 0"},
      {"a prefix not marked FFFFFFFF", WithPrefix(littleImage, 0xFFFFFFFE), "no CRAMFS magic number at offset 0"},
      {"big-endian CRAMFS", ReadAll(src / "big.img"), "holds a big-endian CRAMFS file system at offset 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteAll(dir / "x.smg", c.bytes);
    try {
      ListCramfsImage(dir / "x.smg");
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test through gtest.
      ADD_FAILURE() << "listed";
    } catch (const vdecsmg::CramfsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(CramfsListing, HostileImagesAreListedAsFarAsTheyGoWithProblems) {
  CramfsNode loop = Dir("loop", {});
  // The root's list starts right behind the 76-byte superblock, and its first entry, "f", takes 12
  // bytes plus a name padded to 4. These 16 bytes are therefore a valid list that already belongs
  // to the root.
  loop.offset = 76;  // the root's own list
  loop.size = 16;
  // The stated size of 6 is plausible; what fails is unpacking the block. Type 10 makes it a
  // symbolic link, whose target the listing reads while it checks.
  CramfsNode link = RawFile("broken link", 6, {Text("not a zlib stream")});
  link.type = 10;
  CramfsNode far = Dir("far", {});
  // 1 MiB, far behind the end of this small image. The size is not 0, so there is a list to look
  // for.
  far.offset = 1 << 20;
  far.size = 40;
  CramfsNode root = Dir("", {RegularFile("f", Text("f")), loop,
                             Dir("sub\n", {RegularFile("..", Text("up")), RegularFile("a/b", Text("x"))}), link, far});
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(root));

  CramfsListing listing = ListCramfsImage(dir / "cg.smg");

  std::vector<std::string> paths;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) paths.push_back(listing.PathOf(i));
  // The two entries with unusable names are gone, while the folders and the link that have
  // problems of their own stay listed.
  EXPECT_EQ(paths, (std::vector<std::string>{"", "f", "loop", "sub\n", "broken link", "far"}));
  ASSERT_EQ(listing.problems.size(), 5u);
  EXPECT_EQ(listing.problems[0].text,
            "/loop: its entry list at 76 overlaps that of a folder it lies in (a loop); not listed");
  // Messages escape the line feed in the folder's name as \x0A, whereas PathOf above returns the
  // raw byte.
  EXPECT_EQ(listing.problems[1].text, "skipped an entry named \"..\" in /sub\\x0A");
  EXPECT_EQ(listing.problems[2].text, "skipped an entry named \"a/b\" in /sub\\x0A");
  EXPECT_EQ(listing.problems[3].text.rfind("/broken link: the link's target is damaged (", 0), 0u)
      << listing.problems[3].text;
  EXPECT_EQ(listing.problems[4].text, "/far: its entry list at 1048576 lies past the end of the file");
  // Each kind has its check name and the place in the file it concerns: the list, the
  // entry, the link's data.
  std::vector<std::pair<std::string, std::optional<std::uint64_t>>> places;
  for (const auto& p : listing.problems) places.emplace_back(CheckName(p.check), p.offset);
  // Entries 3 and 4 are "sub\n" and "broken link" in the order checked above; a change to the tree
  // moves these indexes.
  const std::uint64_t subList = listing.entries[3].entry.DataOffset();
  const std::uint64_t linkData = listing.entries[4].entry.DataOffset();
  // The second bad name is one entry further on: ".." takes 12 bytes of words and its name padded
  // to 4.
  EXPECT_EQ(places, (decltype(places){{"entry-list-overlap", 76},
                                      {"invalid-name", subList},
                                      {"invalid-name", subList + 12 + 4},
                                      {"damaged-link", linkData},
                                      {"entry-list-past-end", 1u << 20}}));
}

TEST(CramfsListing, AnEntryListCutShortIsAProblem) {
  CramfsNode root = Dir("", {Special("a", 1, 0), Special("b", 1, 0)});
  // Entry a takes 12 + 4 = 16 bytes, which leaves 6 of the 12 that b's words need. The list starts
  // at 76, so the offset reported is 76 + 16 = 92, where b begins.
  root.size = 12 + 4 + 6;  // the list ends inside b's words
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(root));
  CramfsListing listing = ListCramfsImage(dir / "cg.smg");
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.ProblemTexts(), Problems{"/: its entry list is cut short at offset 92"});
}

TEST(CramfsListing, ListsThatOverlapOneListedAreNotListedAndEachEntryIsReadOnce) {
  // Folder k lists folders k+1 ... n-1 (see OverlappingListsImage): listed as they are,
  // 4091 folders in 64 KiB gave 8 million entries and gigabytes of paths.
  TempDir dir;
  // Entries take 16 bytes each, 12 of words and a 4-digit name, so 4091 of them and the superblock
  // come to 65532 bytes.
  WriteAll(dir / "cg.smg", OverlappingListsImage(4091));
  CramfsListing listing = ListCramfsImage(dir / "cg.smg");
  // The root, folder 0 and the 4090 folders it lists, each once; their lists are not listed.
  ASSERT_EQ(listing.entries.size(), 4092u);
  EXPECT_EQ(listing.PathOf(2), "0000/0001");
  // The last folder is number 4090, which is 0ffa in hexadecimal.
  EXPECT_EQ(listing.PathOf(listing.entries.size() - 1), "0000/0ffa");
  // The first five of a kind are spelled out and the rest become one count. Of the 4090 folders in
  // folder 0 the last has nothing to list, which leaves 4089 overlaps: 5 + 4084.
  ASSERT_EQ(listing.problems.size(), 6u);
  EXPECT_EQ(listing.problems[0].text,
            "/0000/0001: its entry list at 108 overlaps that of a folder it lies in (a loop); not listed");
  EXPECT_EQ(listing.problems[5].text, "overlapping entry lists: ... and 4084 more like it");
  EXPECT_EQ(CheckName(listing.problems[0].check), "entry-list-overlap");
  // The root's list fills 76 to 92 with its one entry, and folder 0's starts at 92. The list of
  // 0001 begins one entry later, at 108, inside that of folder 0.
  EXPECT_EQ(listing.problems[0].offset, 108u);
  EXPECT_EQ(CheckName(listing.problems[5].check), "entry-list-overlap");
  EXPECT_EQ(listing.problems[5].offset, std::nullopt);  // a count has no one place
}

TEST(CramfsListing, AMillionNamelessEntriesGiveFiveProblemsAndACount) {
  CramfsNode root = Dir("", {});
  // The largest value the 24-bit size field can hold.
  root.size = 0xFFFFFF;
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(root));
  fs::resize_file(dir / "cg.smg", 76 + 0xFFFFFF);  // 16 MiB of zero bytes, sparse
  CramfsListing listing = ListCramfsImage(dir / "cg.smg");
  // Five bad names, the cut-short list and the count. The count comes last, as it is known only
  // when the listing is done.
  ASSERT_EQ(listing.problems.size(), 7u);
  EXPECT_EQ(listing.problems[0].text, "skipped an entry named \"\" in /");
  // 16777215 bytes hold 1398101 entries of 12 bytes, with 3 left over. The cut is at 76 + 1398101
  // * 12 = 16777288, and the count below is 1398101 - 5.
  EXPECT_EQ(listing.problems[5].text, "/: its entry list is cut short at offset 16777288");
  EXPECT_EQ(listing.problems[6].text, "invalid names: ... and 1398096 more like it");
  EXPECT_EQ(CheckName(listing.problems[5].check), "entry-list-cut-short");
  EXPECT_EQ(listing.problems[5].offset, 16777288u);
  EXPECT_EQ(listing.entries.size(), 1u);
}

TEST(CramfsListing, PathsLongerThanTheHostTakesAreNotListedWithWhatLiesBelow) {
  // 2,100 levels of "d": "/d/d/..." passes 4095 bytes at level 2048.
  TempDir dir;
  WriteAll(dir / "cg.smg", DeepChainImage(2100));
  CramfsListing listing = ListCramfsImage(dir / "cg.smg");
  // The root and 2047 levels: 2047 times "/d" is 4094 bytes and fits, one level more makes 4096.
  EXPECT_EQ(listing.entries.size(), 1u + 2047u);
  // One byte per name and a slash between names, but none in front: 4093.
  EXPECT_EQ(listing.PathOf(listing.entries.size() - 1).size(), 2047u * 2 - 1);
  // The 52 levels below the refused one add no problems of their own.
  ASSERT_EQ(listing.problems.size(), 1u);
  std::string path;
  for (int i = 0; i < 2048; ++i) path += "/d";
  EXPECT_EQ(listing.problems[0].text,
            "skipped " + path + ": the path is longer than 4095 bytes; what lies below it is not listed");
}

// The tree of names: every entry names its folder; a path made one after another (in
// the listing's order, in reverse, in name order) is the one made from the root; each
// folder's entries sorted by unsigned bytes, twins in the order listed; folders whose lists
// could not be read whole are marked.
TEST(CramfsListing, EntriesAreATreeOfNames) {
  CramfsNode cut = Dir("cut", {RegularFile("x", Text("x")), RegularFile("y", Text("y"))});
  cut.size = 12 + 4 + 6;  // the list ends inside y's words
  CramfsNode far = Dir("far", {RegularFile("z", Text("z"))});
  // The builder's offset for the list is overwritten, so z can no longer be reached, yet the
  // folder itself stays an entry.
  far.offset = 1u << 20;
  // The names are out of byte order on purpose, so that the listing's order and the sorted one
  // below differ.
  const CramfsNode root = Dir("", {Dir("b", {RegularFile("\xFF", Text("1")), Dir("a", {RegularFile("deep", Text("2"))}),
                                             RegularFile("twin", Text("first")), RegularFile("twin", Text("second"))}),
                                   RegularFile("a", Text("3")), cut, far});
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(root));
  const CramfsListing listing = ListCramfsImage(dir / "cg.smg");

  std::vector<std::string> paths;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) paths.push_back(listing.PathOf(i));
  EXPECT_EQ(paths, (std::vector<std::string>{"", "b", "b/\xFF", "b/a", "b/a/deep", "b/twin", "b/twin", "a", "cut",
                                             "cut/x", "far"}));
  // A parent comes before its entries, so following parents from any entry leads to the root and
  // cannot go round in circles. The root is left out.
  for (std::size_t i = 1; i < listing.entries.size(); ++i) EXPECT_LT(listing.entries[i].parent, i) << paths[i];

  // One maker for each direction, so that neither run starts from what the other has done.
  vdecsmg::PathMaker forward(listing), backward(listing);
  for (std::size_t i = 0; i < listing.entries.size(); ++i) EXPECT_EQ(forward.PathOf(i), paths[i]);
  // The index is unsigned, so it is tested before it is lowered: the loop runs from the last entry
  // down to 0 and ends there.
  for (std::size_t i = listing.entries.size(); i-- > 0;) EXPECT_EQ(backward.PathOf(i), paths[i]);

  const vdecsmg::ListedFolders folders(listing);
  // Children gives indexes into the listing's entries; they are turned into paths to make a
  // failure readable.
  auto names = [&](std::size_t folder) {
    std::vector<std::string> out;
    for (std::uint32_t i : folders.Children(folder)) out.push_back(paths[i]);
    return out;
  };
  EXPECT_EQ(names(0), (std::vector<std::string>{"a", "b", "cut", "far"}));
  // As an unsigned byte FF is 255 and sorts last. Compared as a signed char it would be -1 and
  // come first.
  EXPECT_EQ(names(1), (std::vector<std::string>{"b/a", "b/twin", "b/twin", "b/\xFF"}));
  // What was read before the cut is kept: x is a child, y is not.
  EXPECT_EQ(names(8), (std::vector<std::string>{"cut/x"}));
  EXPECT_TRUE(names(7).empty());  // a file
  // Name order jumps about in the listing: the entries of b are visited as 3, 5, 6, 2.
  vdecsmg::PathMaker sorted(listing);
  for (std::size_t folder : {0, 1})
    for (std::uint32_t i : folders.Children(folder)) EXPECT_EQ(sorted.PathOf(i), paths[i]);
  // Entries 5 and 6 share this name and the first one listed is found.
  EXPECT_EQ(folders.Find(1, "twin"), 5u);
  EXPECT_EQ(folders.Find(1, "a"), 3u);
  // Only the folder's own entries are searched: "twin" lies in b, not in the root. The name "c" is
  // missing too, though "cut" begins with it.
  EXPECT_EQ(folders.Find(0, "twin"), std::nullopt);
  EXPECT_EQ(folders.Find(0, "c"), std::nullopt);

  std::vector<std::string> damaged;
  for (std::size_t i = 0; i < listing.entries.size(); ++i)
    if (listing.entries[i].listDamaged) damaged.push_back(paths[i]);
  // The mark stays on the folder whose own list is damaged and does not pass to the root above it.
  EXPECT_EQ(damaged, (std::vector<std::string>{"cut", "far"}));
}

// A link's target is read again from the file as the listing checked it: whole, or with
// why it is not.
TEST(CramfsListing, LinkTargetsAreReadAgainWithTheirDamage) {
  // The size is given apart from the blocks, so that a link can claim a length its data does not
  // have.
  auto link = [](std::string name, std::uint32_t size, std::vector<Bytes> blocks) {
    CramfsNode n = RawFile(std::move(name), size, std::move(blocks));
    n.type = 10;
    return n;
  };
  // Exactly one full block, the most that is read of a target: the 5000-byte link below gives
  // these 4096 bytes, without its second block and without damage.
  const Bytes longTarget(4096, 'x');
  const CramfsNode root = Dir(
      "", {link("good", 7, {ZlibStream(Text("busybox"))}),
           link("long", 5000, {ZlibStream(longTarget), ZlibStream(Text("y"))}),
           link("short", 9, {ZlibStream(Text("busy"))}), link("none", 0, {}), link("broken", 3, {Bytes{1, 2, 3, 4}})});
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(root));
  const CramfsListing listing = ListCramfsImage(dir / "cg.smg");
  platform::File file = platform::File::OpenRead(dir / "cg.smg");
  vdecsmg::LinkTargetReader targets(file, listing);
  // The damage is the beginning of the expected text, as the reason after the last one's bracket
  // is not pinned down.
  struct Want {
    std::string text, damage;
  } want[] = {{"busybox", ""},
              {std::string(longTarget.begin(), longTarget.end()), ""},
              {"busy", "the link's target holds 4 bytes, its size says 9"},
              {"", "a symbolic link without a target"},
              {"", "the link's target is damaged ("}};
  // The root and five links, so link i is entry i + 1.
  ASSERT_EQ(listing.entries.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(listing.PathOf(i + 1));
    const vdecsmg::LinkTargetReader::Target got = targets.Read(listing.entries[i + 1].entry);
    EXPECT_EQ(got.text, want[i].text);
    EXPECT_EQ(got.damage.substr(0, want[i].damage.size()), want[i].damage);
    // Needed beside the prefix check, which an empty expected damage passes whatever the reader
    // reports.
    EXPECT_EQ(got.damage.empty(), want[i].damage.empty());
  }
}

}  // namespace
}  // namespace corvane::test
