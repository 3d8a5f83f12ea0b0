// pack --like: extract -> edit -> pack --like gives back the original image's types,
// modes, owners, links and devices, and changes exactly what was edited.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "cramfs_pack/pack_error.h"
#include "pack_fixture.h"
#include "support/host.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Builds a small image, extracts it, and packs the extracted folder again with options that name
// the image as the model. Original holds the temporary folder, the image and the extraction, and
// Like turns the image's path into the options. The tests pack the extraction as it is or after
// edits, then list the result and compare it by path with the facts of the model. Where a pack
// must fail, PackErrorOf gives the message to match. No state is shared between tests, since they
// work in temporary folders of their own.
cramfs_pack::PackOptions Like(const fs::path& original) {
  cramfs_pack::PackOptions options;
  options.like = original;
  return options;
}

// A firmware-like tree for mkfs.cramfs: executables, set-id bits, links, a FIFO and, as
// root, devices and other owners.
bool MakeFirmwareTree(const fs::path& src) {
  fs::create_directories(src / "bin");
  fs::create_directories(src / "etc" / "init.d");
  fs::create_directories(src / "dev");
  fs::create_directories(src / "tmp");
  WriteAll(src / "bin" / "busybox", Pattern(70000, 1));
  fs::permissions(src / "bin" / "busybox", fs::perms(04755));
  fs::create_symlink("busybox", src / "bin" / "sh");
  fs::create_symlink("/bin/busybox", src / "bin" / "ls");
  WriteText(src / "etc" / "init.d" / "rcS", "#!/bin/sh\nmount -a\n");
  fs::permissions(src / "etc" / "init.d" / "rcS", fs::perms(0750));
  WriteText(src / "etc" / "motd", "welcome\n");
  fs::create_symlink("../proc/mounts", src / "etc" / "mtab");
  fs::permissions(src / "tmp", fs::perms(01777));
  test::MakeFifo(src / "dev" / "initctl", 0600);
  // Device nodes and foreign owners need root, so other users get a smaller tree, and the result
  // tells the caller which one was made.
  if (!RunningAsRoot()) return false;
  test::MakeNode(src / "dev" / "console", test::kTypeCharDevice | 0600, test::DeviceNumber(5, 1));
  test::MakeNode(src / "dev" / "mtdblock0", test::kTypeBlockDevice | 0640, test::DeviceNumber(31, 0));
  test::SetOwner(src / "etc" / "motd", 100, 101);
  // The group 5 on etc differs from that of motd inside it, so a new entry that takes its folder's
  // owner can be told from one that takes a neighbour's.
  test::SetOwner(src / "etc", 0, 5);
  test::SetOwner(src / "bin" / "sh", 3, 4);
  test::SetOwner(src / "dev" / "mtdblock0", 0, 6);
  return true;
}

struct Original {
  // Declared first because the initialisers of image and extracted build their paths from it;
  // members are initialised in the order of declaration.
  TempDir dir;
  bool asRoot;
  fs::path image = dir / "SMG" / "CG34_0x00400000.smg";
  fs::path extracted = dir / "SMG" / "rootCG34";

  // The image must lie under its final name before the extraction runs, because that writes
  // rootCG34 beside the image, where extracted expects it.
  explicit Original(bool prefixed = false) {
    asRoot = MakeFirmwareTree(dir / "src");
    fs::create_directories(dir / "SMG");
    // The volume name and edition are set here so that a test can see both carried over to the
    // repacked image.
    MakeCramfs(dir / "src", dir / "plain.img", {"-n", "firmware", "-e", "7"});
    WriteAll(image, prefixed ? WithPrefix(ReadAll(dir / "plain.img"), 0xFFFFFFFF) : ReadAll(dir / "plain.img"));
    ExtractRecording(image, 34);
  }
};

TEST(PackLike, ExtractThenPackLikeIsAFixedPointOnAMkfsImage) {
  CORVANE_LINUX_ONLY(test::kNoFsck);
  Original original;
  // The repacked image keeps its file name but gets a folder of its own, so that extracting it
  // does not write into the first extraction.
  fs::create_directories(original.dir / "new");
  fs::path repacked = original.dir / "new" / "CG34_0x00400000.smg";

  PackReports reports = PackRecording(original.extracted, repacked, Like(original.image));

  EXPECT_TRUE(reports.warnings.empty());
  EXPECT_EQ(FsckCheck(repacked), 0);
  vdecsmg::CramfsListing before = vdecsmg::ListCramfsImage(original.image);
  vdecsmg::CramfsListing after = vdecsmg::ListCramfsImage(repacked);
  EXPECT_EQ(after.ProblemTexts(), std::vector<std::string>{});
  EXPECT_EQ(DiffFacts(FactsInImage(original.image), FactsInImage(repacked)), "");
  // DiffFacts works on maps keyed by path and so cannot see the order of entries; this loop
  // compares order, and also the sizes of folders, which EntryFacts does not record. The smaller
  // count bounds the index, and a missing or extra entry already shows as a difference above.
  for (std::size_t i = 0; i < std::min(before.entries.size(), after.entries.size()); ++i) {
    EXPECT_EQ(before.PathOf(i), after.PathOf(i));
    EXPECT_EQ(before.entries[i].entry.Size(), after.entries[i].entry.Size()) << before.PathOf(i);
  }
  EXPECT_EQ(after.superblock.VolumeName(), "firmware");
  EXPECT_EQ(after.superblock.Edition, 7u);
  EXPECT_EQ(after.superblock.Files, before.superblock.Files);

  ExtractRecording(repacked, 34);
  // Listings carry no file contents, so only this comparison of the two extractions shows that the
  // files' bytes survived.
  EXPECT_EQ(DiffTrees(Snapshot(original.extracted), Snapshot(original.dir / "new" / "rootCG34")), "");
  // And once more from the second extraction: the very same bytes.
  PackRecording(original.dir / "new" / "rootCG34", original.dir / "again.smg", Like(original.image));
  // Compared with the first repack and not with the mkfs image, whose exact bytes are not expected
  // back.
  EXPECT_EQ(ReadAll(original.dir / "again.smg"), ReadAll(repacked));
  if (!original.asRoot) GTEST_SKIP() << "not root: devices and owners were left out";
}

TEST(PackLike, EditsChangeExactlyWhatWasEdited) {
  CORVANE_LINUX_ONLY(test::kNoFsck);
  Original original;
  const fs::path& x = original.extracted;
  // In the extracted folder a link is a plain file whose text is the target; the model image is
  // what makes it a link again.
  WriteText(x / "bin" / "sh", "/bin/busybox");  // a link's new target
  WriteText(x / "etc" / "motd", "edited\n");    // new content, same entry
  fs::remove(x / "etc" / "mtab");               // an entry removed
  WriteText(x / "etc" / "new.conf", "new\n");   // a new file
  fs::permissions(x / "etc" / "new.conf", fs::perms(0640));
  fs::create_directories(x / "etc" / "new folder");  // a new folder
  fs::permissions(x / "etc" / "new folder", fs::perms(0700));
  // The number is stored low byte first: 02 04 00 00 reads as 0x0402, minor 2 in the low byte and
  // major 4 above it.
  if (original.asRoot) WriteAll(x / "dev" / "console.dev", {0x02, 0x04, 0x00, 0x00});  // device 4,2

  PackRecording(x, original.dir / "edited.smg", Like(original.image));

  // Starts from the original's facts and applies only the edits, so a change to any other entry's
  // facts shows up as a difference.
  FactTree expected = FactsInImage(original.image);
  expected["bin/sh"].content = "/bin/busybox";
  expected["bin/sh"].size = 12;
  // Only the length can differ in a listing: "edited\n" has 7 bytes where "welcome\n" had 8. The
  // text itself is checked below, after fsck.cramfs has extracted it.
  expected["etc/motd"].size = 7;
  expected.erase("etc/mtab");
  // New entries: type and mode from disk, owner and group of their folder (etc: 0:5 as root).
  EntryFacts etc = expected["etc"];
  expected["etc/new.conf"] = {.type = '-', .mode = 0640, .uid = etc.uid, .gid = etc.gid, .size = 4, .content = {}};
  expected["etc/new folder"] = {.type = 'd', .mode = 0700, .uid = etc.uid, .gid = etc.gid, .size = 0, .content = {}};
  if (original.asRoot) expected["dev/console"].device = test::DeviceNumber(4, 2);
  EXPECT_EQ(DiffFacts(expected, FactsInImage(original.dir / "edited.smg")), "");
  EXPECT_EQ(FsckCheck(original.dir / "edited.smg"), 0);
  ASSERT_EQ(FsckExtract(original.dir / "edited.smg", original.dir / "check"), 0);
  EXPECT_EQ(FactsOnDisk(original.dir / "check")["etc/motd"].content, "edited\n");
}

TEST(PackLike, ThePrefixOfTheOriginalIsKept) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  Original original(/*prefixed=*/true);
  PackRecording(original.extracted, original.dir / "repacked.smg", Like(original.image));

  Bytes before = ReadAll(original.image), after = ReadAll(original.dir / "repacked.smg");
  // Stops the test here if the image is too short, since the ranges below would run past its end.
  ASSERT_GT(after.size(), 4096u);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 4096), Bytes(before.begin(), before.begin() + 4096));
  vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(original.dir / "repacked.smg");
  // The file system begins right behind the 4096 bytes that were kept.
  EXPECT_EQ(listing.base, 4096u);
  EXPECT_TRUE(listing.CrcMatches());
  EXPECT_EQ(DiffFacts(FactsInImage(original.image), FactsInImage(original.dir / "repacked.smg")), "");
}

TEST(PackLike, EntriesWhoseTypeChangedOnDiskAreNew) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir dir;
  fs::create_directories(dir / "src" / "etc");
  WriteText(dir / "src" / "etc" / "x", "a file");
  fs::create_symlink("target", dir / "src" / "y");
  MakeCramfs(dir / "src", dir / "orig.smg");
  // The edited folder is made by hand, with folders at paths where the model has a file and a
  // link.
  fs::create_directories(dir / "edited" / "etc" / "x");  // the file is a folder now
  WriteText(dir / "edited" / "etc" / "x" / "inner", "i");
  fs::create_directories(dir / "edited" / "y");  // the link is a folder now

  PackRecording(dir / "edited", dir / "new.smg", Like(dir / "orig.smg"));

  FactTree listed = FactsInImage(dir / "new.smg");
  // Indexing adds a default entry of type '?' for a path that is absent, so a lost entry fails the
  // check instead of throwing.
  EXPECT_EQ(listed["etc/x"].type, 'd');
  EXPECT_EQ(listed["etc/x/inner"].type, '-');
  EXPECT_EQ(listed["y"].type, 'd');
}

TEST(PackLike, FilesThatCannotBecomeWhatTheyWereAreRefused) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  struct Case {
    const char* what;
    std::string name;  // in the extracted folder
    std::string content;
    std::string message;
  };
  // Lengths are given explicitly where the text holds NUL bytes, which would otherwise end it
  // early. The limits are passed by one: 4096 bytes against 4095, and 00 00 00 01, low byte first,
  // is 0x01000000, one more than 24 bits can hold.
  const Case cases[] = {
      {"an empty link text", "bin/sh", "", "cannot be a link target: it is empty"},
      {"a NUL in a link text", "bin/sh", std::string("bus\0ybox", 8), "cannot be a link target: it holds a NUL byte"},
      {"a link text of 4096 bytes", "bin/sh", std::string(4096, 'l'), "it is longer than 4095 bytes"},
      {"a FIFO's file of 3 bytes", "dev/initctl.dev", "abc", "holds 3 bytes instead of the 4 of a device number"},
      {"a number for a FIFO", "dev/initctl.dev", std::string("\x01\x00\x00\x00", 4), "a FIFO or socket has no number"},
      {"a number past 24 bits", "dev/initctl.dev", std::string("\x00\x00\x00\x01", 4), "does not fit the 24 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for every case, so that a single bad file is present and the message can only be
    // about that one.
    Original original;
    WriteText(original.extracted / c.name, c.content);
    std::string message = PackErrorOf(original.extracted, original.dir / "new.smg", Like(original.image));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find((original.extracted / c.name).string()), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(original.dir / "new.smg"));
  }
}

TEST(PackLike, ADeviceFileBesideAnEntryOfTheDevicesNameIsRefused) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  Original original;
  // The extraction already holds initctl.dev for the FIFO, and the model maps that file to
  // initctl, the name this plain file takes too.
  WriteText(original.extracted / "dev" / "initctl", "a file where the FIFO was");
  std::string message = PackErrorOf(original.extracted, original.dir / "new.smg", Like(original.image));
  EXPECT_EQ(message, (original.extracted / "dev").string() +
                         " holds two entries that both become \"initctl\" in the image: a file NAME.dev beside NAME, "
                         "where the original image has a device NAME");
}

TEST(PackLike, ALinkTextEndingInALineBreakKeepsItWithAWarning) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  Original original;
  WriteText(original.extracted / "bin" / "sh", "busybox\n");
  PackReports reports = PackRecording(original.extracted, original.dir / "new.smg", Like(original.image));
  // Must stop the test on a mismatch, because the next line reads the first warning.
  ASSERT_EQ(reports.warnings.size(), 1u);
  EXPECT_EQ(reports.warnings[0].first, "Link target");
  // The line break is part of the stored target, 8 bytes in all; the pack warns but does not trim
  // it.
  EXPECT_EQ(FactsInImage(original.dir / "new.smg")["bin/sh"].content, "busybox\n");
}

}  // namespace
}  // namespace corvane::test
