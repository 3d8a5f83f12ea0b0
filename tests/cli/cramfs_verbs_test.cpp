// corvane-cli pack and ls as a user runs them: what they print, their exit codes, and
// what they leave on disk when they fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/folder_handle.h"
#include "support/host.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A small tree with every column of the listing in use, owned by whoever runs the test.
// Linux only: Windows keeps no link, set-id bits or line break in a name.
constexpr const char* kSmallTreeNeedsLinux = "the tree holds a link, set-id bits and a name with a line break";
// Six entries, counting the root: /bin, /bin/tool, /data, /link and an empty file with a line
// break in its name. Only tool, data and the link have data, which is why the tests below count
// three pages and three files reused. The members are initialised in the order they are declared,
// so dir has to come before src.
struct SmallTree {
  TempDir dir;
  fs::path src = dir / "src";
  // CRAMFS keeps 16 bits of the user id and 8 of the group id, so the expected columns are cut the
  // same way: group 1000 is listed as 232.
  std::string uid = std::to_string(test::UserId() & 0xFFFF), gid = std::to_string(test::GroupId() & 0xFF);

  SmallTree() {
    fs::create_directories(src / "bin");
    // Modes are set explicitly because those of new files and folders depend on the umask, and the
    // listing is compared character by character.
    fs::permissions(src, fs::perms(0755));
    fs::permissions(src / "bin", fs::perms(0755));
    WriteText(src / "bin" / "tool", "#!/bin/sh\n");
    // Set after the text is written, since Linux may clear the set-user-id bit when a file is
    // written to.
    fs::permissions(src / "bin" / "tool", fs::perms(04755));
    fs::create_symlink("bin/tool", src / "link");
    WriteText(src / "data", "0123456789");
    fs::permissions(src / "data", fs::perms(0640));
    WriteText(src / "odd\nname", "");
    fs::permissions(src / "odd\nname", fs::perms(0600));
  }
};

// Builds one line as ls should print it: the mode, then user, group and size right-aligned in 7, 6
// and 11 columns, two spaces and the path. A line past 199 characters would be cut short, so this
// is for short paths only.
std::string Row(const std::string& mode, const std::string& uid, const std::string& gid, const std::string& size,
                const std::string& rest) {
  char line[200];
  std::snprintf(line, sizeof line, "%s%7s%6s%11s  %s\n", mode.c_str(), uid.c_str(), gid.c_str(), size.c_str(),
                rest.c_str());
  return line;
}

TEST(CliPack, PacksAFolderThatLsListsLineByLine) {
  CORVANE_LINUX_ONLY(kSmallTreeNeedsLinux);
  SmallTree t;
  CliResult pack = RunCli({"pack", t.src.string(), (t.dir / "cg.smg").string()});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  // stdout carries the path and nothing else, so a script can take it as it is; the report for
  // people goes to stderr.
  EXPECT_EQ(pack.out, (t.dir / "cg.smg").string() + "\n");
  EXPECT_EQ(pack.err,
            "corvane-cli: packed " + t.src.string() + " into " + (t.dir / "cg.smg").string() + ": 4096 bytes\n");
  EXPECT_EQ(fs::file_size(t.dir / "cg.smg"), 4096u);

  CliResult ls = RunCli({"ls", (t.dir / "cg.smg").string()});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  // A folder's size is that of its entry list: 12 bytes for each entry plus its name padded to a
  // multiple of 4. The root has 16 each for bin, data and link and 20 for the eight-character odd
  // name, 68 in all. The link's 8 is the length of "bin/tool". A folder's content follows it
  // directly, so /bin/tool comes before /data.
  EXPECT_EQ(ls.out, Row("drwxr-xr-x", t.uid, t.gid, "68", "/") + Row("drwxr-xr-x", t.uid, t.gid, "16", "/bin") +
                        Row("-rwsr-xr-x", t.uid, t.gid, "10", "/bin/tool") +
                        Row("-rw-r-----", t.uid, t.gid, "10", "/data") +
                        Row("lrwxrwxrwx", t.uid, t.gid, "8", "/link -> bin/tool") +
                        Row("-rw-------", t.uid, t.gid, "0", "/odd\\x0Aname"));
  EXPECT_EQ(ls.err, "");
}

TEST(CliPack, BestStoresTheSameTreeInFewerBytes) {
  CORVANE_LINUX_ONLY(kSmallTreeNeedsLinux);
  SmallTree t;
  // Text of a few words in a random order, on which near-optimal parsing finds more.
  static const char* const kWords[] = {"firmware ", "image ", "code group ", "page ", "table\n", "the ", "of "};
  std::string text;
  // A generator with a fixed start, so each run packs the same text; unsigned arithmetic wraps by
  // definition. The word is chosen from the upper bits because the low bits of such a generator
  // repeat after a few steps. A million bytes fill 245 pages of 4096, so that small gains per page
  // add up to a difference in the image size.
  for (unsigned x = 1; text.size() < 1000000; x = x * 1103515245u + 12345u) text += kWords[(x >> 16) % 7];
  WriteText(t.src / "notes", text);
  const fs::path normal = t.dir / "normal.smg", best = t.dir / "best.smg";
  ASSERT_EQ(RunCli({"pack", t.src.string(), normal.string()}).exitCode, 0);
  CliResult pack = RunCli({"pack", "--best", t.src.string(), best.string()});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_EQ(pack.out, best.string() + "\n");
  EXPECT_LT(fs::file_size(best), fs::file_size(normal));
  EXPECT_EQ(pack.err, "corvane-cli: packed " + t.src.string() + " into " + best.string() + ": " +
                          std::to_string(fs::file_size(best)) + " bytes\n");
  CliResult before = RunCli({"ls", normal.string()}), after = RunCli({"ls", best.string()});
  ASSERT_EQ(after.exitCode, 0) << after.err;
  // The listing shows the sizes of the files and not of their compressed data, so it must not
  // depend on how hard pack tried.
  EXPECT_EQ(after.out, before.out);
  // A smaller image is worth nothing if it does not unpack, so the text is compared after an
  // extraction. The number only names the folder, rootCG34, beside the image.
  ASSERT_EQ(RunCli({"extract", best.string(), "34"}).exitCode, 0);
  EXPECT_EQ(ReadAll(t.dir / "rootCG34" / "notes"), ReadAll(t.src / "notes"));
}

TEST(CliLs, JsonHoldsTheSuperblockAndEveryEntry) {
  CORVANE_LINUX_ONLY(kSmallTreeNeedsLinux);
  SmallTree t;
  ASSERT_EQ(RunCli({"pack", "--name", "small tree", t.src.string(), (t.dir / "cg.smg").string()}).exitCode, 0);
  CliResult ls = RunCli({"ls", "--json", (t.dir / "cg.smg").string()});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  // Parsed a second time as ordered_json, which keeps the keys in the order they were printed. The
  // plain json type sorts them, so its dump could differ from the output even if that is well
  // formed.
  json j = json::parse(ls.out);
  // Entry by entry as it is printed, it reads as one document dumped whole.
  EXPECT_EQ(ls.out, nlohmann::ordered_json::parse(ls.out).dump(2) + "\n");
  EXPECT_EQ(j["file"], (t.dir / "cg.smg").string());
  EXPECT_EQ(j["fileSystemOffset"], 0);
  EXPECT_EQ(j["fileSize"], 4096);
  EXPECT_EQ(j["fileSystemSize"], 4096);
  EXPECT_EQ(j["flags"], 3);
  EXPECT_EQ(j["pageCount"], 3);  // /bin/tool, /data and the link's target; the rest have no data
  // Counts the root and the folder bin as well as the files and the link.
  EXPECT_EQ(j["entryCount"], 6);
  EXPECT_EQ(j["volumeName"], "small tree");
  EXPECT_EQ(j["storedCrc"], j["computedCrc"]);
  EXPECT_EQ(j["crcOk"], true);
  EXPECT_EQ(j["findings"], json::array());
  EXPECT_EQ(j["errorCount"], 0);
  EXPECT_EQ(j["warningCount"], 0);
  EXPECT_EQ(j["sound"], true);
  // The old names are gone: each name means one thing in every verb.
  for (const char* old : {"image", "size", "blocks", "files", "crc", "problems"}) EXPECT_FALSE(j.contains(old)) << old;
  ASSERT_EQ(j["entries"].size(), 6u);
  // The whole object is compared, so a key added, dropped or renamed fails here. The order of the
  // keys does not matter. JSON has no octal numbers, so the permissions are printed as 2541, which
  // is 04755.
  EXPECT_EQ(j["entries"][2], (json{{"path", "/bin/tool"},
                                   {"type", "file"},
                                   {"permissions", 04755},
                                   {"permissionsText", "-rwsr-xr-x"},
                                   {"uid", test::UserId() & 0xFFFF},
                                   {"gid", test::GroupId() & 0xFF},
                                   {"size", 10},
                                   {"target", nullptr},
                                   {"targetHex", nullptr},
                                   {"device", nullptr},
                                   {"pathHex", nullptr}}));
  EXPECT_EQ(j["entries"][4]["target"], "bin/tool");
  // JSON carries the real line break, escaped by JSON's own rules, where the plain listing writes
  // \x0A.
  EXPECT_EQ(j["entries"][5]["path"], "/odd\nname");
}

TEST(CliLs, DevicesShowTheirNumbers) {
  CORVANE_LINUX_ONLY(test::kNoFifos);
  if (!test::RunsAsRoot()) GTEST_SKIP() << "needs root to make devices";
  TempDir dir;
  fs::create_directories(dir / "src");
  // MakeNode's mode passes through the umask, which would take write permission from the group
  // under a common setting, so the mode is set again below.
  test::MakeNode(dir / "src" / "sda1", test::kTypeBlockDevice | 0660, test::DeviceNumber(8, 1));
  test::SetMode(dir / "src" / "sda1", 0660);  // past the umask
  ASSERT_EQ(RunCli({"pack", (dir / "src").string(), (dir / "cg.smg").string()}).exitCode, 0);
  CliResult ls = RunCli({"ls", (dir / "cg.smg").string()});
  // For a device the size column holds the two numbers instead. The leading line end anchors the
  // match to the start of a row, after the root's.
  EXPECT_NE(ls.out.find("\nbrw-rw----      0     0       8, 1  /sda1\n"), std::string::npos) << ls.out;
  json j = json::parse(RunCli({"ls", "--json", (dir / "cg.smg").string()}).out);
  EXPECT_EQ(j["entries"][1]["type"], "block");
  EXPECT_EQ(j["entries"][1]["device"], (json{{"major", 8}, {"minor", 1}}));
  // CRAMFS has no field of its own for a device number and keeps it in the size: major 8 shifted
  // by 8 bits plus minor 1 is 0x801.
  EXPECT_EQ(j["entries"][1]["size"], 0x801);
}

TEST(CliLs, ADamagedImageIsListedAndExitsOne) {
  CORVANE_LINUX_ONLY(kSmallTreeNeedsLinux);
  SmallTree t;
  ASSERT_EQ(RunCli({"pack", t.src.string(), (t.dir / "cg.smg").string()}).exitCode, 0);
  // Taken while the image is still whole, as the listing that the damaged one has to match.
  std::string sound = RunCli({"ls", (t.dir / "cg.smg").string()}).out;
  Bytes image = ReadAll(t.dir / "cg.smg");
  image[4000] ^= 0xFF;  // padding: the entries and their data stay as they were
  WriteAll(t.dir / "cg.smg", image);

  // The checksum covers the padding too, so the flipped byte is found although no entry depends on
  // it. The listing is still complete on stdout; only stderr and the exit code tell of the damage.
  CliResult ls = RunCli({"ls", (t.dir / "cg.smg").string()});
  EXPECT_EQ(ls.exitCode, 1);
  EXPECT_EQ(ls.out, sound);
  EXPECT_EQ(ls.err.rfind("corvane-cli: error: crc: CRC mismatch: the superblock holds ", 0), 0u) << ls.err;
  EXPECT_NE(ls.err.find("corvane-cli: " + (t.dir / "cg.smg").string() + " is not sound: 1 problem(s)\n"),
            std::string::npos)
      << ls.err;

  // With --json the finding goes into the document, which must stay complete and parseable even
  // though the exit code is 1.
  CliResult js = RunCli({"ls", "--json", (t.dir / "cg.smg").string()});
  EXPECT_EQ(js.exitCode, 1);
  json j = json::parse(js.out);
  EXPECT_EQ(js.out, nlohmann::ordered_json::parse(js.out).dump(2) + "\n");
  EXPECT_EQ(j["crcOk"], false);
  EXPECT_EQ(j["sound"], false);
  ASSERT_EQ(j["findings"].size(), 1u);
  EXPECT_EQ(j["errorCount"], 1);
  const json& crc = j["findings"][0];
  EXPECT_EQ(crc["severity"], "error");
  EXPECT_EQ(crc["check"], "crc");
  // Where the superblock holds its CRC: after four 4-byte fields and a 16-byte signature.
  EXPECT_EQ(crc["offset"], 32);
  EXPECT_EQ(crc["message"].get<std::string>().rfind("CRC mismatch: the superblock holds ", 0), 0u) << crc;

  // The other kind of failure: without a CRAMFS file system there is nothing to list, so stdout
  // stays empty, where the damaged image above was listed in full.
  CliResult notCramfs = RunCli({"ls", (t.src / "data").string()});
  EXPECT_EQ(notCramfs.exitCode, 1);
  EXPECT_EQ(notCramfs.out, "");
  EXPECT_NE(notCramfs.err.find("is not a CRAMFS image"), std::string::npos) << notCramfs.err;
}

// Names that printed alike before: "\\" is escaped too, a link's path cannot hold the
// " -> " before its target, and JSON keeps bytes that are not UTF-8 in hex.
TEST(CliLs, EveryLineAndEveryJsonPathReadsBackToOneName) {
  TempDir dir;
  // Two pairs that are easily confused. The first name spells out a backslash, "x1B"; the second
  // holds the single escape byte. In the next pair one name has a byte that is not UTF-8, the
  // other the very character that replaces such a byte in JSON.
  const std::string fourCharacters = "a\\x1B", withEscape = "a\x1B";
  const std::string latin1 = "caf\xE9", replaced = "caf\xEF\xBF\xBD";  // é in Latin-1, and U+FFFD
  std::vector<CramfsNode> entries = {RegularFile(fourCharacters, {}), RegularFile(withEscape, {}),
                                     RegularFile(latin1, {}), RegularFile(replaced, {})};
  // Type 10 is the symbolic link in the upper four bits of a mode (0120000). One link is named "x
  // -> y" and leads to "z", the other is named "x" and leads to "y -> z". Unescaped, both would
  // print as "/x -> y -> z". The second argument is the length of the target, 1 and 6.
  CramfsNode arrow = RawFile("x -> y", 1, {ZlibStream(Bytes{'z'})});
  arrow.type = 10;
  CramfsNode plain = RawFile("x", 6, {ZlibStream(Bytes{'y', ' ', '-', '>', ' ', 'z'})});
  plain.type = 10;
  entries.push_back(arrow);
  entries.push_back(plain);
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", entries)));

  CliResult ls = RunCli({"ls", (dir / "cg.smg").string()});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  std::vector<std::string> names;
  std::istringstream lines(ls.out);
  // Cuts each row down to its path: the first two spaces followed by a slash are the gap in front
  // of it, as no earlier column holds a slash.
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.find("  /") + 2));
  // The backslash of the first name becomes \x5C, so it no longer looks like the escape byte, and
  // the ">" in the first link's name becomes \x3E. That leaves the first bare " -> " of a row as
  // the one before the target.
  EXPECT_EQ(names, (std::vector<std::string>{"/", "/a\\x5Cx1B", "/a\\x1B", "/caf\\xE9", "/caf\xEF\xBF\xBD",
                                             "/x -\\x3E y -> z", "/x -> y -> z"}));

  json j = json::parse(RunCli({"ls", "--json", (dir / "cg.smg").string()}).out);
  // JSON tells these two apart without pathHex, since both are valid UTF-8. Only the Latin-1 name
  // below needs its bytes in hex.
  EXPECT_EQ(j["entries"][1]["path"], "/a\\x1B");
  EXPECT_EQ(j["entries"][2]["path"], "/a\x1B");
  EXPECT_EQ(j["entries"][3]["path"], "/caf\xEF\xBF\xBD");  // as printed: U+FFFD
  EXPECT_EQ(j["entries"][3]["pathHex"], "2F636166E9");     // the bytes, which tell it apart
  EXPECT_EQ(j["entries"][4]["path"], "/caf\xEF\xBF\xBD");
  EXPECT_EQ(j["entries"][4]["pathHex"], nullptr);
  EXPECT_EQ(j["entries"][5]["target"], "z");
  EXPECT_EQ(j["entries"][5]["targetHex"], nullptr);
}

TEST(CliLs, ListsThatOverlapAreNamedOnceAndTheListingStaysLinear) {
  TempDir dir;
  WriteAll(dir / "cg.smg", OverlappingListsImage(4091));  // 64 KiB
  CliResult ls = RunCli({"ls", (dir / "cg.smg").string()});
  // The image is damaged, so the exit code is 1, but the run has to end by itself: a walk that
  // followed each overlapping list again would print the same entries over and over. The listing
  // has one line more than the number given to the builder.
  EXPECT_EQ(ls.exitCode, 1);
  EXPECT_EQ(std::count(ls.out.begin(), ls.out.end(), '\n'), 4092);
  // Five folders are named and one line stands for the other 4084, so thousands of overlaps do not
  // flood stderr. That last line counts as one problem, which makes the six in the summary.
  const std::string overlap = "corvane-cli: error: entry-list-overlap: ";
  EXPECT_EQ(
      ls.err,
      overlap + "/0000/0001: its entry list at 108 overlaps that of a folder it lies in (a loop); not listed\n" +
          overlap + "/0000/0002: its entry list at 124 overlaps that of a folder it lies in (a loop); not listed\n" +
          overlap + "/0000/0003: its entry list at 140 overlaps that of a folder it lies in (a loop); not listed\n" +
          overlap + "/0000/0004: its entry list at 156 overlaps that of a folder it lies in (a loop); not listed\n" +
          overlap + "/0000/0005: its entry list at 172 overlaps that of a folder it lies in (a loop); not listed\n" +
          overlap +
          "overlapping entry lists: ... and 4084 more like it\n"
          "corvane-cli: " +
          (dir / "cg.smg").string() + " is not sound: 6 problem(s)\n");

  // pack --like reads the same listing: its problems are warnings, and the pack goes on.
  fs::create_directories(dir / "tree");
  WriteText(dir / "tree" / "f", "f");
  CliResult pack =
      RunCli({"pack", (dir / "tree").string(), (dir / "new.smg").string(), "--like", (dir / "cg.smg").string()});
  EXPECT_EQ(pack.exitCode, 0) << pack.err;
  // The six problems as warnings, and the report of the pack itself as the seventh line. The
  // figures in the report are 65536 - 4096 = 61440.
  EXPECT_EQ(std::count(pack.err.begin(), pack.err.end(), '\n'), 7) << pack.err;
  EXPECT_TRUE(pack.err.ends_with(": 4096 bytes (" + (dir / "cg.smg").string() +
                                 ": 65536 bytes, 61440 bytes smaller; 0 files reused, 1 compressed anew)\n"))
      << pack.err;
}

TEST(CliPack, ThePathOnStdoutIsEscapedAsInMessages) {
  CORVANE_LINUX_ONLY(kSmallTreeNeedsLinux);
  SmallTree t;
  // The name holds the four characters \x0A as text and then a real line break. Both print as
  // \x0A, because here, unlike in ls, a backslash is left as it is. What matters is that the path
  // stays on one line.
  const fs::path image = t.dir / "new\\x0A\n.smg";
  CliResult pack = RunCli({"pack", t.src.string(), image.string()});
  EXPECT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_EQ(pack.out, t.dir.path().string() + "/new\\x0A\\x0A.smg\n");
  // Only the printed path is escaped; the file on disk has the name that was asked for.
  EXPECT_TRUE(fs::exists(image));
}

TEST(CliPack, ExtractThenPackLikeListsTheSameAsTheOriginal) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  SmallTree t;
  fs::create_directories(t.dir / "SMG");
  // The original comes from mkfs.cramfs, whose compressed streams differ from pack's own. That
  // lets the test see whether data was reused or compressed again.
  MakeCramfs(t.src, t.dir / "SMG" / "CG3_0x00000000.smg", {"-n", "original"});
  fs::path original = t.dir / "SMG" / "CG3_0x00000000.smg";
  ASSERT_EQ(RunCli({"extract", original.string(), "3"}).exitCode, 0);

  CliResult pack =
      RunCli({"pack", (t.dir / "SMG" / "rootCG3").string(), (t.dir / "new.smg").string(), "--like", original.string()});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  // The new size beside the old, so that one sees at once whether it fits, and what was
  // kept: every file and link unchanged, so the very image it was extracted from.
  EXPECT_EQ(pack.err, "corvane-cli: packed " + (t.dir / "SMG" / "rootCG3").string() + " into " +
                          (t.dir / "new.smg").string() + ": " + std::to_string(fs::file_size(original)) + " bytes (" +
                          original.string() + ": " + std::to_string(fs::file_size(original)) +
                          " bytes, the same size; 3 files reused, 0 compressed anew)\n");
  // The strongest check there is: the same bytes, which needs the same layout, volume name,
  // owners, modes and compressed streams.
  EXPECT_EQ(ReadAll(t.dir / "new.smg"), ReadAll(original));
  // --no-reuse compresses every page anew: pack's own streams, none of mkfs.cramfs's.
  CliResult fresh = RunCli({"pack", (t.dir / "SMG" / "rootCG3").string(), (t.dir / "fresh.smg").string(), "--like",
                            original.string(), "--no-reuse"});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_TRUE(fresh.err.ends_with("; 0 files reused, 3 compressed anew)\n")) << fresh.err;
  // Confirms that the equality above came from reuse and not from both tools compressing alike.
  EXPECT_NE(ReadAll(t.dir / "fresh.smg"), ReadAll(original));
  EXPECT_EQ(RunCli({"-q", "pack", (t.dir / "SMG" / "rootCG3").string(), (t.dir / "quiet.smg").string(), "--like",
                    original.string()})
                .err,
            "");
  CliResult before = RunCli({"ls", original.string()}), after = RunCli({"ls", (t.dir / "new.smg").string()});
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.out, before.out);
  EXPECT_NE(after.out.find("/link -> bin/tool"), std::string::npos);
  // No --name was given to pack, so the volume name can only have come from the image behind
  // --like.
  EXPECT_EQ(json::parse(RunCli({"ls", "--json", (t.dir / "new.smg").string()}).out)["volumeName"], "original");

  // A file added that does not compress makes the image larger: a warning names it.
  Bytes noise(20000);
  std::uint32_t x = 99;
  // The top byte of each step gives data that zlib cannot shrink, the same in each run. 20000
  // bytes take five pages of 4096.
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  WriteAll(t.dir / "SMG" / "rootCG3" / "noise", noise);
  CliResult larger = RunCli(
      {"pack", (t.dir / "SMG" / "rootCG3").string(), (t.dir / "larger.smg").string(), "--like", original.string()});
  ASSERT_EQ(larger.exitCode, 0) << larger.err;
  // Taken from the files themselves, so the figures in the text and in the JSON are checked
  // against the disk and not against each other. The sizes are unsigned, so this relies on the new
  // image being the larger one.
  const std::uint64_t grew = fs::file_size(t.dir / "larger.smg") - fs::file_size(original);
  EXPECT_TRUE(larger.err.starts_with("corvane-cli: warning: Larger image: the new image takes " + std::to_string(grew) +
                                     " bytes more than the one it was packed like"))
      << larger.err;
  EXPECT_NE(larger.err.find("; the data that grew most: /noise (+"), std::string::npos) << larger.err;
  EXPECT_TRUE(larger.err.ends_with(std::to_string(grew) + " bytes larger; 3 files reused, 1 compressed anew)\n"))
      << larger.err;
  // --json gives the same: the counts, and the file that grew with what its data takes.
  CliResult largerJson = RunCli({"pack", "--json", (t.dir / "SMG" / "rootCG3").string(),
                                 (t.dir / "larger.smg").string(), "--like", original.string()});
  ASSERT_EQ(largerJson.exitCode, 0) << largerJson.err;
  const json lj = json::parse(largerJson.out);
  EXPECT_EQ(lj["writtenSize"].get<std::uint64_t>() - lj["oldImageSize"].get<std::uint64_t>(), grew);
  EXPECT_EQ(lj["reusedFileCount"], 3);
  EXPECT_EQ(lj["compressedFileCount"], 1);
  ASSERT_EQ(lj["grown"].size(), 1u) << lj;
  const json& noiseGrew = lj["grown"][0];
  EXPECT_EQ(noiseGrew["path"], "/noise");
  EXPECT_EQ(noiseGrew["pathHex"], nullptr);
  EXPECT_EQ(noiseGrew["oldDataSize"], 0);
  // Five pointers and five streams of bytes that do not compress.
  EXPECT_GT(noiseGrew["dataSize"].get<std::uint64_t>(), noise.size() + 5 * 4);
  // Ties the two forms of the report together: the JSON run packed the same tree, so its byte
  // count has to appear in the earlier run's warning too.
  EXPECT_NE(larger.err.find("/noise (+" + std::to_string(noiseGrew["dataSize"].get<std::uint64_t>()) + " bytes, new)"),
            std::string::npos)
      << larger.err;
  EXPECT_EQ(lj["warningCount"], 1);
  EXPECT_EQ(lj["findings"][0]["check"], "larger-image");
}

TEST(CliPack, AnUnreadableFileFailsAndLeavesNothing) {
  CORVANE_LINUX_ONLY(test::kNoOtherUser);
  if (!test::RunsAsRoot()) GTEST_SKIP() << "runs the CLI as user nobody, which needs root";
  TempDir dir;
  // The user nobody must be able to enter the test's folder and write to "out". Otherwise the run
  // would fail for another reason than the one file it cannot read.
  fs::permissions(dir.path(), fs::perms(0755));
  fs::create_directories(dir / "src");
  WriteText(dir / "src" / "readable", "r");
  WriteText(dir / "src" / "secret", "s");
  fs::permissions(dir / "src" / "secret", fs::perms(0600));  // root's; nobody cannot read it
  fs::create_directories(dir / "out");
  fs::permissions(dir / "out", fs::perms(0777));

  CliResult r = RunCli({"pack", (dir / "src").string(), (dir / "out" / "cg.smg").string()}, /*unprivileged=*/true);

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "corvane-cli: File access denied: " + (dir / "src" / "secret").string() + "\n");
  // Neither an image nor a partial or temporary file may remain in the output folder.
  EXPECT_EQ(NamesIn(dir / "out"), std::vector<std::string>{});
}

TEST(CliPack, CommandLinesThatCannotWork) {
  CORVANE_LINUX_ONLY(test::kNoFifos);
  SmallTree t;
  test::MakeFifo(t.dir / "fifo", 0644);
  // The exit code tells two kinds of failure apart: 2 when the command line itself is wrong, 1
  // when a file it names turns out missing or unsuitable. The 17-character name is one over the
  // limit. The FIFO has to be refused by its type, as opening one for writing can wait for a
  // reader that never comes.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string inErr;
  } cases[] = {
      {{"pack", t.src.string(), (t.dir / "x.smg").string(), "--name", std::string(17, 'n')}, 2, "at most 16 bytes"},
      {{"pack", (t.dir / "missing").string(), (t.dir / "x.smg").string()}, 1, "File not found"},
      {{"pack", t.src.string(), (t.dir / "fifo").string()}, 1, "(a FIFO, not a regular file)"},
      {{"pack", t.src.string(), (t.dir / "x.smg").string(), "--like", (t.src / "data").string()},
       1,
       "is not a CRAMFS image"},
      {{"pack", t.src.string(), (t.dir / "x.smg").string(), "--no-reuse"}, 2, "--no-reuse requires --like"},
      {{"ls", (t.dir / "missing.smg").string()}, 1, "File not found"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
  }
  // One check for all cases at once, since those that pack to a new file all name x.smg: no
  // refused command may have created it.
  EXPECT_FALSE(fs::exists(t.dir / "x.smg"));
}

TEST(CliPack, AFolderAnExtractionIsWritingFailsAtOnceAsASecondExtractionDoes) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  SmallTree t;
  MakeCramfs(t.src, t.dir / "CG3_0x00000000.smg");
  ASSERT_EQ(RunCli({"extract", (t.dir / "CG3_0x00000000.smg").string(), "3"}).exitCode, 0);
  // The test plays the part of a running extraction by holding the lock on its folder. The handle
  // lives until the end of the test, so both runs below meet the lock.
  platform::FolderHandle extraction = platform::FolderHandle::OpenRoot(t.dir.path(), "rootCG3");
  extraction.Lock();

  CliResult second = RunCli({"extract", (t.dir / "CG3_0x00000000.smg").string(), "3"});
  CliResult pack = RunCli({"pack", (t.dir / "rootCG3").string(), (t.dir / "new.smg").string()});

  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(pack.exitCode, 1);
  EXPECT_EQ(pack.out, "");
  EXPECT_EQ(pack.err, "corvane-cli: Another corvane run is at work in " + (t.dir / "rootCG3").string() +
                          "; try again when it has finished\n");
  // Packing reads the folder and extracting writes it, yet both report the conflict in the same
  // words.
  EXPECT_EQ(pack.err, second.err);
  EXPECT_FALSE(fs::exists(t.dir / "new.smg"));
}

TEST(CliPack, TruncationWarningsGoToStderrUnlessQuiet) {
  CORVANE_LINUX_ONLY(test::kNoModes);
  if (!test::RunsAsRoot()) GTEST_SKIP() << "needs root to give a file a wide group";
  TempDir dir;
  fs::create_directories(dir / "src");
  WriteText(dir / "src" / "f", "f");
  // 1000 does not fit the 8 bits that CRAMFS has for a group: 1000 - 3 * 256 = 232 is what stays.
  // Giving a file to a chosen group takes root.
  test::SetOwner(dir / "src" / "f", 0, 1000);
  CliResult loud = RunCli({"pack", (dir / "src").string(), (dir / "a.smg").string()});
  EXPECT_EQ(loud.exitCode, 0);
  EXPECT_EQ(loud.err,
            "corvane-cli: warning: Group truncated: 1 groups (gid) do not fit 8 bits and keep their low bits, as "
            "mkfs.cramfs does (first: /f: 1000 kept as 232)\n"
            "corvane-cli: packed " +
                (dir / "src").string() + " into " + (dir / "a.smg").string() + ": 4096 bytes\n");
  CliResult quiet = RunCli({"-q", "pack", (dir / "src").string(), (dir / "b.smg").string()});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
  // -q silences the messages and nothing else: the truncation still happens and the images are
  // equal.
  EXPECT_EQ(ReadAll(dir / "a.smg"), ReadAll(dir / "b.smg"));
}

// An SBF file with code groups 0 and 1 and a CRAMFS image of the small tree in CG34, as
// `build` makes it; the tree extracted from a split of it, ready to be edited.
struct PhoneWithCramfs {
  // The rows follow the order of the images: CG0 is row 0, CG1 row 1, CG34 row 2 and CG35 row 3.
  // CG35 starts 0x2000 bytes after CG34, so the 4096-byte CRAMFS image can grow to two pages
  // before the two overlap. The tests rely on these row numbers and on that gap.
  SmallTree t;
  fs::path sbf = t.dir / "phone.sbf", tree = t.dir / "SMG" / "rootCG34";

  PhoneWithCramfs() {
    fs::create_directories(t.dir / "images");
    WriteAll(t.dir / "images" / "CG0_0x00000000.smg", Bytes(4096, 0x11));
    WriteAll(t.dir / "images" / "CG1_0x00001000.smg", Bytes(4096, 0x22));
    MakeCramfs(t.src, t.dir / "images" / "CG34_0x00400000.smg");
    WriteAll(t.dir / "images" / "CG35_0x00402000.smg", Bytes(100, 0x33));
    const CliResult build =
        RunCli({"build", sbf.string(), (t.dir / "images" / "CG0_0x00000000.smg").string(),
                (t.dir / "images" / "CG1_0x00001000.smg").string(), (t.dir / "images" / "CG34_0x00400000.smg").string(),
                (t.dir / "images" / "CG35_0x00402000.smg").string()});
    // A constructor can only use EXPECT, as ASSERT returns from the function. A failure here is
    // recorded, but the test goes on.
    EXPECT_EQ(build.exitCode, 0) << build.err;
    EXPECT_EQ(RunCli({"split", sbf.string()}).exitCode, 0);
    EXPECT_EQ(RunCli({"extract", (t.dir / "SMG" / "CG34_0x00400000.smg").string(), "34"}).exitCode, 0);
  }
};

TEST(CliRepackPack, PutsTheEditedTreeIntoTheRowAsPackLikeMakesItAndLeavesNoFileBehind) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  PhoneWithCramfs p;
  WriteText(p.tree / "data", "edited data, longer than before");
  WriteText(p.tree / "bin" / "new", "a new file");
  // Taken before the repack, so that a temporary image left beside the output would show up as an
  // extra name.
  const std::vector<std::string> before = NamesIn(p.t.dir.path());
  const fs::path out = p.t.dir / "new.sbf";

  CliResult r = RunCli({"repack", p.sbf.string(), out.string(), "--pack", "2=" + p.tree.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::vector<std::string> after = before;
  after.push_back("new.sbf");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(NamesIn(p.t.dir.path()), after);

  // The row holds exactly what pack --like makes of the tree, and its descriptor fits it.
  ASSERT_EQ(RunCli({"pack", p.tree.string(), (p.t.dir / "like.smg").string(), "--like",
                    (p.t.dir / "SMG" / "CG34_0x00400000.smg").string()})
                .exitCode,
            0);
  // The expected row comes from a separate pack --like against the split image. Reused are
  // bin/tool and the link; compressed anew are the edited data and the new file.
  const Bytes packed = ReadAll(p.t.dir / "like.smg");
  EXPECT_EQ(r.err, "corvane-cli: packed " + p.tree.string() + " into row 2 (CG34): " + std::to_string(packed.size()) +
                       " bytes (the old image: 4096 bytes, the same size; 2 files reused, 2 compressed anew)\n");
  CliResult info = RunCli({"info", out.string()});
  EXPECT_EQ(info.exitCode, 0) << info.out;
  // A split writes its SMG folder beside the file, and the test's folder already has one from the
  // first split. In a folder of its own the second split does not move that one aside.
  fs::create_directories(p.t.dir / "back");
  fs::copy_file(out, p.t.dir / "back" / "new.sbf");
  ASSERT_EQ(RunCli({"split", (p.t.dir / "back" / "new.sbf").string()}).exitCode, 0);
  EXPECT_EQ(ReadAll(p.t.dir / "back" / "SMG" / "CG34_0x00400000.smg"), packed);
  // A neighbouring row has to come through the repack untouched.
  EXPECT_EQ(ReadAll(p.t.dir / "back" / "SMG" / "CG0_0x00000000.smg"), Bytes(4096, 0x11));
  ASSERT_EQ(RunCli({"extract", (p.t.dir / "back" / "SMG" / "CG34_0x00400000.smg").string(), "34"}).exitCode, 0);
  EXPECT_EQ(ReadAll(p.t.dir / "back" / "SMG" / "rootCG34" / "data"), ReadAll(p.tree / "data"));
  EXPECT_EQ(ReadAll(p.t.dir / "back" / "SMG" / "rootCG34" / "bin" / "new"), ReadAll(p.tree / "bin" / "new"));
  const std::string listing = RunCli({"ls", (p.t.dir / "back" / "SMG" / "CG34_0x00400000.smg").string()}).out;
  EXPECT_NE(listing.find("/link -> bin/tool\n"), std::string::npos) << listing;

  // -q leaves the report out; --best packs as pack --best does.
  CliResult quiet = RunCli(
      {"-q", "repack", p.sbf.string(), (p.t.dir / "quiet.sbf").string(), "--pack", "2=" + p.tree.string(), "--best"});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

TEST(CliRepackPack, TakesItsTurnAmongTheOtherEditsAndWarnsOfOverlaps) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  PhoneWithCramfs p;
  std::string big;
  // 9000 bytes that do not compress take three pages, more than the 0x2000 bytes in front of CG35.
  // The expected warning has the image ending at 00402FFF, which is 0x3000 bytes from its start.
  for (unsigned x = 7; big.size() < 9000; x = x * 1103515245u + 12345u) big += static_cast<char>(x >> 24);
  WriteText(p.tree / "noise", big);  // the image grows past 00402000, where CG35 starts
  const fs::path images = p.t.dir / "images";
  WriteAll(p.t.dir / "CG5_0x00100000.smg", Bytes(10, 0x55));
  // Edits apply from left to right, and a row number counts the rows as they are at that point.
  // With the add first, CG34 is row 3; with the pack first, row 3 is still CG35, which holds no
  // file system. After removing row 3 there are only rows 0 to 2. A number or form that cannot be
  // right exits with 2, a row or folder that does not suit with 1.
  struct Case {
    std::vector<std::string> edits;
    int exitCode;
    std::string inErr;
  } const cases[] = {
      // The add puts CG5 in front of CG34, which is row 3 after it.
      {{"--add", (p.t.dir / "CG5_0x00100000.smg").string(), "--pack", "3=" + p.tree.string()},
       0,
       "corvane-cli: warning: Overlapping load addresses: CG34 00400000..00402FFF overlaps CG35 00402000..00402063\n"},
      {{"--pack", "3=" + p.tree.string(), "--add", (p.t.dir / "CG5_0x00100000.smg").string()},
       1,
       "CG35's image holds no CRAMFS file system: row 3 (CG35) of " + p.sbf.string()},
      {{"--pack", "2=" + p.tree.string(), "--replace", "2=" + (images / "CG34_0x00400000.smg").string()},
       0,
       "corvane-cli: packed " + p.tree.string() + " into row 2 (CG34): "},
      {{"--remove", "3", "--pack", "3=" + p.tree.string()}, 2, "--pack: there is no row 3: the rows are 0 to 2"},
      {{"--pack", "0=" + p.tree.string()}, 1, "CG0's image holds no CRAMFS file system: row 0 (CG0) of "},
      {{"--pack", "2=" + (p.t.dir / "missing").string()}, 1, "File not found: " + (p.t.dir / "missing").string()},
      {{"--pack", "2"}, 2, "--pack: expected N=FOLDER, got \"2\""},
      {{"--pack", "x=" + p.tree.string()}, 2, "--pack: \"x\" is not a row number"},
  };
  const std::vector<std::string> before = NamesIn(p.t.dir.path());
  for (const Case& c : cases) {
    std::vector<std::string> args = {"repack", p.sbf.string(), (p.t.dir / "out.sbf").string()};
    args.insert(args.end(), c.edits.begin(), c.edits.end());
    // Puts the edits of the current case into each failure message, since all cases share the
    // checks below.
    SCOPED_TRACE(c.edits[0] + " " + c.edits[1]);
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    // Nothing beside OUT, and OUT only when the run succeeded.
    std::vector<std::string> expected = before;
    if (c.exitCode == 0) expected.push_back("out.sbf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(p.t.dir.path()), expected);
    // Each case has to start from the same set of names. Removing a file that a failed case did
    // not write is no error.
    fs::remove(p.t.dir / "out.sbf");
  }
  // The replace that follows the pack wins: the row holds the original image again, and
  // all behind the header area (whose date a save sets) is as it was.
  ASSERT_EQ(RunCli({"repack", p.sbf.string(), (p.t.dir / "out.sbf").string(), "--pack", "2=" + p.tree.string(),
                    "--replace", "2=" + (images / "CG34_0x00400000.smg").string()})
                .exitCode,
            0);
  const Bytes out = ReadAll(p.t.dir / "out.sbf"), in = ReadAll(p.sbf);
  // An ASSERT, because the comparison below walks both files by the length of the first and must
  // not run past the end of the second.
  ASSERT_EQ(out.size(), in.size());
  EXPECT_TRUE(std::equal(out.begin() + 768, out.end(), in.begin() + 768));
}

}  // namespace
}  // namespace corvane::test
