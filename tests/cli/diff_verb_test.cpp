/*
 * Checks the diff verb of the command-line program end to end: files are built in memory, written
 * to a temporary folder, and the program is run on them. Stock() gives the base firmware and
 * TreeImage() the CRAMFS tree inside it; a test copies one, edits it and compares it with the
 * untouched one. Expected offsets are worked out from the block layout, so they depend on the
 * sizes and row order that Stock() fixes. Text and JSON output are checked against each other as
 * well as against tables, together with exit codes and stderr. CRAMFS images are tried both as a
 * firmware row and as files of their own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "cli_runner.h"
#include "cramfs_builder.h"
#include "sbf_fixture.h"
#include "support/host.h"

namespace corvane::test {
namespace {

using Json = nlohmann::json;

// Overwrites in place and does not grow the file, so at + text.size() must not pass its end. A
// shorter text would leave the tail of the old one standing; the two dates used here are both 26
// characters.
void Put(Bytes& file, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

// A link is stored like a one-page file whose content is the target path, so it is built as a file
// and then given another type. The size is that of the target before compression, e.g. 7 for
// "busybox".
CramfsNode Link(std::string name, const std::string& target) {
  CramfsNode n = RawFile(std::move(name), static_cast<std::uint32_t>(target.size()),
                         {ZlibStream(Bytes(target.begin(), target.end()))});
  // 10 is the file type part of a POSIX mode for a symbolic link (S_IFLNK is 0120000, or 10 <<
  // 12).
  n.type = 10;
  return n;
}

// Takes the node by value and hands back the changed copy, so calls can be nested inside a list of
// children. The mode holds permission bits such as 0700; the file type is a field of its own.
CramfsNode WithMode(CramfsNode n, unsigned mode) {
  n.mode = mode;
  return n;
}

// The gid has 8 bits where the uid has 16, as in a CRAMFS inode: an owner of 1000:100 fits, a gid
// of 1000 would not.
CramfsNode WithOwner(CramfsNode n, std::uint16_t uid, std::uint8_t gid) {
  n.uid = uid;
  n.gid = gid;
  return n;
}

// The tree of the edit loop, and the same tree edited: a file's bytes, a mode, an owner, a
// link's target and a device's number changed, a file added, a folder removed, a file become
// a folder.
Bytes TreeImage(bool edited) {
  // "welcome" becomes "welCome": the length stays 8, so the content alone differs, from byte 3,
  // which the expected messages name.
  Bytes motd = Text("welcome\n");
  if (edited) motd[3] = 'C';
  // 9000 bytes take three 4096-byte pages, and busybox is the same in both trees, so it must not
  // show up among the differences.
  std::vector<CramfsNode> bin = {RegularFile("busybox", Pattern(9000, 5)),
                                 Link("ls", edited ? "busybox-new" : "busybox"),
                                 WithMode(Link("sh", "busybox"), edited ? 0700 : 0777)};
  // Put at index 1 to keep the names sorted: busybox, busybox-new, ls, sh.
  if (edited) bin.insert(bin.begin() + 1, RegularFile("busybox-new", Pattern(100, 6)));
  // The device number holds the major in its high byte and the minor in its low one: 0x501 is
  // printed as "5, 1" and 0x504 as "5, 4".
  std::vector<CramfsNode> top = {
      Dir("bin", bin), Dir("dev", {Special("console", 2, edited ? 0x504 : 0x501)}),
      Dir("etc", {RegularFile("motd", motd),
                  WithOwner(RegularFile("shadow", Text("root:*:\n")), edited ? 1000 : 0, edited ? 100 : 0)})};
  if (!edited) top.push_back(Dir("tmp", {}));
  // The name x stays while its type changes, so one type difference is expected, not a removal and
  // an addition.
  top.push_back(edited ? Dir("x", {}) : RegularFile("x", Text("x")));
  Bytes image = BuildCramfs(Dir("", top));
  // The tree must fit in 16384 bytes, since resize would cut a longer one. Other tests count on
  // this size when they work out offsets.
  image.resize(16384, 0);  // both images one size: only their entries differ
  return image;
}

// rows[i] describes images[i]. A test that replaces, swaps or resizes one must keep the other in
// step, unless the mismatch is what it wants to show.
struct Firmware {
  std::vector<DescriptorFields> rows;
  std::vector<Bytes> images;
  // Builds the bytes afresh from the present rows and images, so edits have to come before the
  // call. The date goes in last, over the finished header.
  Bytes File() const {
    Bytes file = ListedSbf(rows, images);
    Put(file, 320, "Tue March 05 14:07:09 2024");
    return file;
  }
};

// The order is relied on by index throughout: 0 is RDL1, 1 is CG5, 2 is CG6 and 3 is CG34 with the
// CRAMFS tree. The last argument of a row is the length of its image, so CG6 covers 0x200000 to
// 0x20012B, which is 300 bytes.
Firmware Stock() {
  Bytes tree = TreeImage(false);
  return {{Rdl(1, 0x20000, 64), Cg(5, 0x100000, 5000), Cg(6, 0x200000, 300),
           Cg(34, 0x400000, static_cast<std::uint32_t>(tree.size()))},
          {Pattern(64, 4), Pattern(5000, 3), Pattern(300, 7), tree}};
}

// a.sbf and b.sbf in dir: the stock firmware with CG34's image holding these trees,
// padded to one size of whole 4 KiB pages. Returns their paths.
std::pair<std::string, std::string> WithTrees(const TempDir& dir, Bytes a, Bytes b) {
  // Rounds the longer tree up to whole pages: 5000 bytes give (5000 + 4095) / 4096 * 4096 = 8192,
  // and 4096 stay 4096.
  const std::size_t size = (std::max(a.size(), b.size()) + 4095) / 4096 * 4096;
  Firmware files[2] = {Stock(), Stock()};
  const char* names[2] = {"a.sbf", "b.sbf"};
  Bytes* trees[2] = {&a, &b};
  for (int s = 0; s < 2; ++s) {
    // With both trees padded to the same size, row 3 gets the same address and length in both
    // files, so no difference comes from the row's extent.
    trees[s]->resize(size, 0);
    files[s].rows[3] = Cg(34, 0x400000, static_cast<std::uint32_t>(size));
    files[s].images[3] = std::move(*trees[s]);
    WriteAll(dir / names[s], files[s].File());
  }
  return {(dir / names[0]).string(), (dir / names[1]).string()};
}

// One pair of files and what diff must report for it. An empty differences list demands that none
// be reported, while an empty lines list just leaves the text unchecked against literals.
struct Case {
  const char* name;
  Bytes a, b;
  // Expected of the text run and of the --json run alike.
  int exitCode;
  // Each difference as "kind caption field path", in order (absent parts left out).
  std::vector<std::string> differences;
  // Whole lines the text form holds.
  std::vector<std::string> lines;
};

// Gives e.g. "entry-changed CG34 target /bin/ls", or just "header-bytes" when the other parts are
// null. Reading a missing key of a const Json is undefined, so the output has to carry these keys
// as null instead of leaving them out.
std::string Brief(const Json& d) {
  std::string out = d["kind"];
  for (const char* key : {"caption", "field", "path"})
    if (!d[key].is_null()) {
      out += ' ';  // not " " + text: GCC 12 sees a false overlap there when optimising
      out += d[key].get<std::string>();
    }
  return out;
}

// Each case edits its own copy of the stock file, so cases do not build on one another. The
// differences are listed in the order diff must print them: header, rows with their images and
// blocks, then entries by path.
std::vector<Case> Cases() {
  const Bytes stock = Stock().File();
  std::vector<Case> cases;
  cases.push_back({"the same file", stock, stock, 0, {}, {}});

  Bytes dated = stock;
  Put(dated, 320, "Wed March 06 14:07:09 2024");
  // A header byte outside the named texts, so it is reported by offset and value, apart from the
  // date.
  dated[718] = 2;
  cases.push_back({"header texts and bytes",
                   stock,
                   dated,
                   1,
                   {"header-text date", "header-bytes"},
                   {"header: date: \"Tue March 05 14:07:09 2024\" -> \"Wed March 06 14:07:09 2024\"",
                    "header: 1 byte beside the texts differ, the first at offset 718: 00 -> 02"}});

  // CG6 goes, CG7 comes behind CG5, CG5's image changes at byte 10 and its Class.
  Firmware edited = Stock();
  // CG7 takes the place of CG6 at row 2, so both "only in" lines name row 2 and CG5 keeps its
  // index. 40 bytes from 0x300000 end at 0x300027.
  edited.rows[2] = Cg(7, 0x300000, 40);
  edited.images[2] = Pattern(40, 9);
  // XOR with 0xFF changes the byte whatever value the pattern put there.
  edited.images[1][10] ^= 0xFF;
  // This one assignment accounts for the tag, class, image header and mode differences expected
  // below.
  edited.rows[1].fill = 1;
  const Bytes rows = edited.File();
  // 770 bytes of header area and count, four rows of 32 bytes, RDL1's block of 29 + 64 bytes, then
  // 17 bytes before CG5's image: 1008 in total, so byte 10 lies at offset 1018. It is the same in
  // both files, as nothing before CG5's image changes size.
  const std::size_t cg5Image = 770 + 4 * 32 + 29 + 64 + 17;  // behind RDL1's block and CG5's header
  cases.push_back(
      {"rows only in one file and a row changed",
       stock,
       rows,
       1,
       {"row-field CG5 tag", "row-field CG5 class", "row-field CG5 imageHeader", "row-field CG5 storedChecksum",
        "row-field CG5 mode", "image-bytes CG5", "block-field CG5 storedSum", "row-only-in-a CG6", "row-only-in-b CG7"},
       {"CG5: Class 0 -> 1",
        "CG5: image bytes differ from byte 10 (offset " + std::to_string(cg5Image + 10) + " in A, " +
            std::to_string(cg5Image + 10) + " in B)",
        "CG6: only in A (row 2, 00200000..0020012B)", "CG7: only in B (row 2, 00300000..00300027)"}});

  Firmware tree = Stock();
  // The edited tree has the size of the stock one, so row 3 needs no new length. The stored
  // checksum and the block's sum change along with the image, which is why they are expected ahead
  // of the entries.
  tree.images[3] = TreeImage(true);
  cases.push_back({"entries inside CRAMFS",
                   stock,
                   tree.File(),
                   1,
                   {"row-field CG34 storedChecksum", "image-bytes CG34", "block-field CG34 storedSum",
                    "entry-added CG34 /bin/busybox-new", "entry-changed CG34 target /bin/ls",
                    "entry-changed CG34 permissions /bin/sh", "entry-changed CG34 device /dev/console",
                    "entry-changed CG34 content /etc/motd", "entry-changed CG34 owner /etc/shadow",
                    "entry-removed CG34 /tmp", "entry-changed CG34 type /x"},
                   {"CG34: added /bin/busybox-new (file, 100 bytes)",
                    "CG34: /bin/ls: target \"busybox\" -> \"busybox-new\"", "CG34: /bin/sh: mode 0777 -> 0700",
                    "CG34: /dev/console: device 5, 1 -> 5, 4", "CG34: /etc/shadow: owner 0:0 -> 1000:100",
                    "CG34: removed /tmp (directory)", "CG34: /x: type file -> directory"}});

  Firmware swapped = Stock();
  // Row and image are swapped together, so each row still describes its own data and order is the
  // sole change. One difference is expected, for CG5, although CG6 changes places too.
  std::swap(swapped.rows[1], swapped.rows[2]);
  std::swap(swapped.images[1], swapped.images[2]);
  cases.push_back(
      {"rows in another order", stock, swapped.File(), 1, {"row-order CG5"}, {"CG5: moved: row 1 in A, row 2 in B"}});

  Bytes longer = stock;
  // No row or block refers to these three bytes, so everything before them must compare as alike.
  longer.insert(longer.end(), {1, 2, 3});
  cases.push_back({"bytes behind the last block",
                   stock,
                   longer,
                   1,
                   {"trailing-bytes"},
                   {"trailing bytes: 0 behind the last block in A, 3 in B"}});

  // Cut short inside CG34's image: compared as far as it goes, the damage named.
  Bytes cut(stock.begin(), stock.end() - 5000);
  // Exit code 1, not 2: a damaged file is still compared. The wording of the message and the
  // finding on stderr are checked in DamageIsNamedAndTheRestCompared.
  cases.push_back({"a file cut short", stock, cut, 1, {"image-bytes CG34"}, {}});
  return cases;
}

TEST(CliDiff, ATableOfDifferences) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteAll(dir / "a.sbf", c.a);
    WriteAll(dir / "b.sbf", c.b);
    const std::string a = (dir / "a.sbf").string(), b = (dir / "b.sbf").string();

    const CliResult text = RunCli({"diff", a, b});
    EXPECT_EQ(text.exitCode, c.exitCode) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    // Looks for the listed lines anywhere in the output. Their order and completeness are covered
    // below, where the text lines must equal the JSON messages one by one.
    for (const std::string& line : c.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\nin:\n" << text.out;

    const CliResult json = RunCli({"diff", "--json", a, b});
    EXPECT_EQ(json.exitCode, c.exitCode);
    const Json r = Json::parse(json.out);
    // Difference by difference as it is printed, it reads as one document dumped whole.
    EXPECT_EQ(json.out, nlohmann::ordered_json::parse(json.out).dump(2) + "\n");
    std::vector<std::string> brief, messages;
    for (const Json& d : r["differences"]) {
      brief.push_back(Brief(d));
      messages.push_back(d["message"]);
    }
    EXPECT_EQ(brief, c.differences);
    EXPECT_EQ(messages, lines);  // one line per difference, in the same order
    EXPECT_EQ(r["same"], c.differences.empty());
    EXPECT_EQ(r["differenceCount"], c.differences.size());
    ASSERT_EQ(r["files"].size(), 2u);
    EXPECT_EQ(r["files"][0]["file"], a);
    EXPECT_EQ(r["files"][1]["fileSize"], c.b.size());
    // When files differ, a summary goes to stderr, so silence is required just for the case that
    // is alike.
    if (c.exitCode == 0) {
      EXPECT_EQ(text.err, "");
    }
  }
}

// Takes two differences from the edited tree, one present on both sides and one on a single side,
// and checks what each side carries.
TEST(CliDiff, OffsetsAndValuesInJson) {
  TempDir dir;
  Firmware tree = Stock();
  tree.images[3] = TreeImage(true);
  WriteAll(dir / "a.sbf", Stock().File());
  WriteAll(dir / "b.sbf", tree.File());
  const Json r = Json::parse(RunCli({"diff", "--json", (dir / "a.sbf").string(), (dir / "b.sbf").string()}).out);
  // These point into r, which is const and outlives them. They stay null if the difference is
  // missing, which the assertions after the loop catch before any use.
  const Json* motd = nullptr;
  const Json* added = nullptr;
  for (const Json& d : r["differences"]) {
    if (d["path"] == "/etc/motd") motd = &d;
    if (d["kind"] == "entry-added") added = &d;
  }
  ASSERT_NE(motd, nullptr);
  ASSERT_NE(added, nullptr);
  // The page where the bytes differ lies inside CG34's image in each file.
  const std::uint64_t imageStart = 770 + 4 * 32 + (64 + 29) + (5000 + 29) + (300 + 29) + 17;
  for (const char* side : {"a", "b"}) {
    EXPECT_EQ((*motd)[side]["index"], 3);
    EXPECT_GT((*motd)[side]["offset"].get<std::uint64_t>(), imageStart);
    EXPECT_LT((*motd)[side]["offset"].get<std::uint64_t>(), imageStart + 16384);
  }
  EXPECT_EQ((*motd)["field"], "content");
  // rfind with position 0 tests for a prefix. The rest of the message holds the stored offset of
  // the page, which depends on how the image was packed.
  EXPECT_TRUE((*motd)["message"].get<std::string>().rfind("CG34: /etc/motd: content differs from byte 3 (page 0", 0) ==
              0)
      << (*motd)["message"];
  // An added entry has nothing in A, so that side is null; the value on the other side is its
  // type.
  EXPECT_TRUE((*added)["a"].is_null());
  EXPECT_EQ((*added)["b"]["value"], "file");
}

// A field is named, and its value given, as info and ls give the same value: numbers as
// numbers, an owner and a device as ls's objects, texts as text (with valueHex for those).
TEST(CliDiff, FieldsAndValuesAreThoseOfInfoAndLs) {
  TempDir dir;
  Firmware edited = Stock();
  edited.rows[1].fill = 1;  // CG5's Tag, Class, ImageHeader, Checksum and Mode
  edited.images[1][10] ^= 0xFF;
  edited.images[3] = TreeImage(true);
  WriteAll(dir / "a.sbf", Stock().File());
  WriteAll(dir / "b.sbf", edited.File());
  const std::string files[2] = {(dir / "a.sbf").string(), (dir / "b.sbf").string()};
  const Json r = Json::parse(RunCli({"diff", "--json", files[0], files[1]}).out);
  Json info[2], ls[2];
  // Asks the other two verbs about both files first. The 3 given to ls is CG34's row.
  for (int s = 0; s < 2; ++s) {
    info[s] = Json::parse(RunCli({"info", "--json", files[s]}).out);
    ls[s] = Json::parse(RunCli({"ls", "--json", files[s], "3"}).out);
  }
  // Finds what ls says of a path in file s. A path that ls does not list is recorded as a failure
  // and gives a null value.
  auto entry = [&](int s, const Json& path) {
    for (const Json& e : ls[s]["entries"])
      if (e["path"] == path) return e;
    ADD_FAILURE() << "no entry " << path << " in " << files[s];
    return Json();
  };
  // Gathers the field names met in the loop. The comparison after it makes sure the branches were
  // really reached; without it, a diff that reported too little would pass unnoticed.
  std::set<std::string> fields;
  for (const Json& d : r["differences"]) {
    const std::string kind = d["kind"];
    const std::string field = d["field"].is_null() ? "" : d["field"].get<std::string>();
    if (!field.empty()) fields.insert(field);
    // s picks the side of the difference and the info and ls output of the same file, so A's value
    // is held against A and B's against B.
    for (int s = 0; s < 2; ++s) {
      const Json& side = d[s == 0 ? "a" : "b"];
      // Entries that were added or removed have one side only.
      if (side.is_null()) continue;
      SCOPED_TRACE(d.dump());
      const Json& value = side["value"];
      // The index is the row's position in that side's own file, so it can be used directly on
      // that file's descriptors.
      const Json& descriptor = info[s]["descriptors"][side["index"].get<std::size_t>()];
      if (kind == "row-field") {
        EXPECT_EQ(value, descriptor[field]);
      } else if (kind == "block-field") {
        // Blocks are a list of their own; the descriptor's blockIndex leads from the row to its
        // block.
        EXPECT_EQ(value, info[s]["blocks"][descriptor["blockIndex"].get<std::size_t>()][field]);
      } else if (kind == "image-bytes" && d["caption"] == "CG34") {
        // For image bytes the value is the size of the image. Just CG34 can be checked here,
        // because ls was asked about row 3 alone.
        EXPECT_EQ(value, ls[s]["row"]["imageSize"]);
      } else if (kind == "entry-changed" && field == "owner") {
        const Json e = entry(s, d["path"]);
        // ls gives uid and gid as two keys of the entry, while diff puts them together in one
        // object.
        EXPECT_EQ(value, (Json{{"uid", e["uid"]}, {"gid", e["gid"]}}));
      } else if (kind == "entry-changed" && field == "content") {
        // ls has no content to compare with, so the value need only be a number that fits in one
        // byte.
        EXPECT_TRUE(value.is_number_unsigned() && value.get<unsigned>() <= 255);
      } else if (kind == "entry-changed") {
        // Target, permissions, device and type: the name of the field in diff is also the key in
        // ls.
        EXPECT_EQ(value, entry(s, d["path"])[field]);
      }
      if (!value.is_string()) {
        EXPECT_TRUE(side["valueHex"].is_null());
      }
    }
  }
  EXPECT_EQ(fields, (std::set<std::string>{"tag", "class", "imageHeader", "storedChecksum", "mode", "storedSum",
                                           "target", "permissions", "device", "content", "owner", "type"}));

  // The values of the kinds without a field are numbers too.
  const Bytes stock = Stock().File();
  Bytes header = stock, longer = stock;
  header[718] = 2;
  longer.insert(longer.end(), {1, 2, 3});
  Firmware swapped = Stock();
  std::swap(swapped.rows[1], swapped.rows[2]);
  std::swap(swapped.images[1], swapped.images[2]);
  // Hides the outer Case inside this test. a and bValue are the values expected on the two sides;
  // the file on side A is the stock one each time.
  struct Case {
    Bytes b;
    const char* kind;
    Json a, bValue;
  } cases[] = {
      {header, "header-bytes", 0, 2},
      {longer, "trailing-bytes", 0, 3},
      {swapped.File(), "row-order", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Writes over b.sbf, so files[1] now names other bytes than those info and ls described above.
    WriteAll(dir / "b.sbf", c.b);
    const Json k = Json::parse(RunCli({"diff", "--json", files[0], files[1]}).out);
    // Exactly one difference shows that the edit has no side effects, and makes the index 0 below
    // valid.
    ASSERT_EQ(k["differences"].size(), 1u) << k;
    EXPECT_EQ(k["differences"][0]["kind"], c.kind);
    EXPECT_EQ(k["differences"][0]["a"]["value"], c.a);
    EXPECT_EQ(k["differences"][0]["b"]["value"], c.bValue);
  }
}

TEST(CliDiff, DamageIsNamedAndTheRestCompared) {
  TempDir dir;
  const Bytes stock = Stock().File();
  WriteAll(dir / "a.sbf", stock);
  // The last 5000 bytes are the 12 that follow CG34's image in its block and 4988 of the image
  // itself.
  WriteAll(dir / "b.sbf", Bytes(stock.begin(), stock.end() - 5000));
  const std::string a = (dir / "a.sbf").string(), b = (dir / "b.sbf").string();
  const CliResult text = RunCli({"diff", a, b});
  EXPECT_EQ(text.exitCode, 1);
  const std::vector<std::string> err = Lines(text.err);
  // Two lines are expected, and the first must be the finding, naming the file that is damaged.
  ASSERT_EQ(err.size(), 2u) << text.err;
  EXPECT_EQ(err[0].rfind("corvane-cli: " + b + ": error: cut-short: the block of CG34 (row 3) at offset ", 0), 0u)
      << err[0];
  // B still holds 16384 - 4988 = 11396 bytes of the image. Everything before is alike, so that
  // point has the same offset in both files: the size of the cut one.
  EXPECT_EQ(text.out, "CG34: image bytes alike up to byte " + std::to_string(16384 - 5000 + 12) + " (offset " +
                          std::to_string(stock.size() - 5000) + " in A, " + std::to_string(stock.size() - 5000) +
                          " in B, where it ends): A holds 16384, B " + std::to_string(16384 - 5000 + 12) + "\n");
  const Json r = Json::parse(RunCli({"diff", "--json", a, b}).out);
  EXPECT_EQ(r["files"][0]["errorCount"], 0);
  EXPECT_EQ(r["files"][1]["errorCount"], 1);
  EXPECT_EQ(r["files"][1]["findings"][0]["check"], "cut-short");
}

// diff --json of two firmwares whose CG34 rows hold these images, which differ: exit 1.
Json DiffOfCramfsRows(const TempDir& dir, Bytes imageA, Bytes imageB) {
  const auto [a, b] = WithTrees(dir, std::move(imageA), std::move(imageB));
  const CliResult result = RunCli({"diff", "--json", a, b});
  // EXPECT rather than ASSERT, which returns without a value and so cannot be used in a function
  // that returns Json.
  EXPECT_EQ(result.exitCode, 1) << result.err;
  return Json::parse(result.out);
}

// A page of a file inside CRAMFS that does not inflate: named as damage of that file, which
// is then claimed neither alike nor different; the other entries are compared all the same.
TEST(CliDiff, ADamagedPageInsideCramfsIsNamed) {
  TempDir dir;
  // motd claims 8 bytes on both sides, the length of "welcome\n", so a differing size cannot
  // explain the result. The four bytes in B are no zlib stream: the first names compression method
  // 1, where deflate is 8. The file a differs to show that comparing goes on.
  const Json r = DiffOfCramfsRows(
      dir, BuildCramfs(Dir("", {RegularFile("a", Text("one")), RegularFile("motd", Text("welcome\n"))})),
      BuildCramfs(Dir("", {RegularFile("a", Text("two")), RawFile("motd", 8, {Bytes{1, 2, 3, 4}})})));
  EXPECT_EQ(r["files"][0]["errorCount"], 0);
  ASSERT_EQ(r["files"][1]["errorCount"], 1);
  const Json& finding = r["files"][1]["findings"][0];
  EXPECT_EQ(finding["check"], "damaged-page");
  EXPECT_TRUE(finding["message"].get<std::string>().rfind(
                  "CG34: /motd: page 0 cannot be read whole: it does not inflate", 0) == 0)
      << finding["message"];
  // Rows, image bytes and blocks have a null path, so this keeps the differences of entries. motd
  // must not be among them.
  std::vector<std::string> entries;
  for (const Json& d : r["differences"])
    if (!d["path"].is_null()) entries.push_back(d["message"]);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].rfind("CG34: /a: content differs from byte 0 (page 0 stored at offset ", 0) == 0)
      << entries[0];
}

// A page stored in 0 bytes is a page of zeros whether or not the holes flag is set: alike
// to a page of zeros stored compressed, and no damage.
TEST(CliDiff, AHoleIsAPageOfZerosWithOrWithoutTheFlag) {
  TempDir dir;
  const Bytes page = Pattern(4096, 9);
  // The page in question is the middle one of three, so the page behind it must still be found
  // when nothing is stored for the hole. The file a differs on purpose: an empty list of paths
  // could also mean that no entries were compared.
  const Json r = DiffOfCramfsRows(
      dir,
      BuildCramfs(Dir("", {RegularFile("a", Text("one")),
                           RawFile("z", 3 * 4096, {ZlibStream(page), ZlibStream(Bytes(4096, 0)), ZlibStream(page)})})),
      BuildCramfs(
          Dir("", {RegularFile("a", Text("two")), RawFile("z", 3 * 4096, {ZlibStream(page), {}, ZlibStream(page)})})));
  EXPECT_EQ(r["files"][0]["errorCount"], 0);
  EXPECT_EQ(r["files"][1]["errorCount"], 0) << r["files"][1]["findings"];
  std::vector<std::string> paths;
  for (const Json& d : r["differences"])
    if (!d["path"].is_null()) paths.push_back(d["path"]);
  EXPECT_EQ(paths, std::vector<std::string>{"/a"});
}

// Two names that a message would print alike, a target holding what a line of quotes
// would misread, and bytes that are not UTF-8: each line reads back to one entry, and
// the JSON carries the bytes beside what it shows as U+FFFD.
TEST(CliDiff, NamesReadBackToOneEntry) {
  // Present and equal in both trees, so no line may mention it.
  const CramfsNode common = RegularFile("common", Text("c"));
  // "a\\x1B" is five characters with a real backslash, while B's "a\x1B" is the letter and one
  // escape byte. Printing the backslash itself as \x5C keeps them apart: /a\x5Cx1B and /a\x1B. The
  // link's target contains quotes and an arrow, which unescaped would look like the end of one
  // value and the start of the next.
  Bytes a = BuildCramfs(
      Dir("", {RegularFile("a\\x1B", Text("1")), common, Link("l", "x\" -> \"y"), RegularFile("m\xFE", Text("1"))}));
  Bytes b = BuildCramfs(Dir("", {RegularFile("a\x1B", Text("1")), common, Link("l", "\xFF"),
                                 RegularFile("m\xFE", Text("2")), RegularFile("n\xFF", Text("1"))}));
  TempDir dir;
  const auto [pa, pb] = WithTrees(dir, a, b);

  const CliResult text = RunCli({"diff", pa, pb});
  EXPECT_EQ(text.exitCode, 1) << text.err;
  std::vector<std::string> entries;
  // Leaves out the lines about the row, the image and the block, and the content line of m, which
  // is looked up in the JSON further down.
  for (const std::string& line : Lines(text.out))
    if (line.rfind("CG34: ", 0) == 0 && line.find(" image bytes ") == std::string::npos &&
        line.find(": Checksum ") == std::string::npos && line.find(": block: ") == std::string::npos &&
        line.find(": content differs ") == std::string::npos)
      entries.push_back(line);
  // In byte order of the names: 0x1B comes before the backslash, 0x5C, so the addition precedes
  // the removal.
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "CG34: added /a\\x1B (file, 1 bytes)", "CG34: removed /a\\x5Cx1B (file, 1 bytes)",
                         "CG34: /l: target \"x\\x22 -> \\x22y\" -> \"\\xFF\"", "CG34: added /n\\xFF (file, 1 bytes)"}));

  const Json r = Json::parse(RunCli({"diff", "--json", pa, pb}).out);
  // Keyed by message, which ties a line of the text form to its JSON object. This works because
  // the messages are distinct.
  std::map<std::string, const Json*> byMessage;
  for (const Json& d : r["differences"]) byMessage[d["message"]] = &d;
  // operator[] would insert a null pointer for an unknown message, and the next line would follow
  // it.
  ASSERT_EQ(byMessage.count(entries[3]), 1u);
  const Json& odd = *byMessage[entries[3]];
  EXPECT_EQ(odd["path"], "/n\xEF\xBF\xBD");  // as JSON shows it: U+FFFD
  // The raw bytes of the path: 2F is the slash, 6E the n, and FF the byte that UTF-8 does not
  // allow.
  EXPECT_EQ(odd["pathHex"], "2F6EFF");
  // The escape byte 0x1B is valid UTF-8, so the path is exact as it stands and needs no hex.
  EXPECT_EQ((*byMessage[entries[0]])["pathHex"], nullptr);
  const Json& link = *byMessage[entries[2]];
  EXPECT_EQ(link["pathHex"], nullptr);
  EXPECT_EQ(link["a"]["value"], "x\" -> \"y");
  EXPECT_EQ(link["a"]["valueHex"], nullptr);
  EXPECT_EQ(link["b"]["valueHex"], "FF");
  // A changed entry whose name is not UTF-8 is told apart the same way.
  std::vector<Json> changed;
  // Searches by the hex form, since the shown path has U+FFFD in it and could stand for several
  // names.
  for (const Json& d : r["differences"])
    if (d["pathHex"] == "2F6DFE") changed.push_back(d);
  ASSERT_EQ(changed.size(), 1u) << r["differences"];
  EXPECT_EQ(changed[0]["kind"], "entry-changed");
  EXPECT_EQ(changed[0]["path"], "/m\xEF\xBF\xBD");
  EXPECT_EQ(changed[0]["field"], "content");
  EXPECT_EQ(changed[0]["message"].get<std::string>().rfind("CG34: /m\\xFE: content differs from byte 0 (", 0), 0u)
      << changed[0]["message"];
}

// 0 alike, 1 different, 2 any trouble, whatever was asked: a failed write to stdout is
// trouble, and with -q the exit code alone says that the files differ.
TEST(CliDiff, ExitCodesSayOneThingEach) {
  TempDir dir;
  Firmware edited = Stock();
  // One changed byte yields three differences: the image bytes, the row's stored checksum and the
  // block's sum. The summary and the count at the end rely on that.
  edited.images[1][10] ^= 0xFF;
  WriteAll(dir / "a.sbf", Stock().File());
  WriteAll(dir / "b.sbf", edited.File());
  const std::string a = (dir / "a.sbf").string(), b = (dir / "b.sbf").string();
  const std::string summary = "corvane-cli: " + a + " and " + b + " differ: 3 difference(s)\n";
  // What the child gets as stdout: the runner's capture, a device that refuses writes, a pipe
  // nobody reads, or nothing open.
  enum class Out { Captured, FullDisk, ClosedPipe, Closed };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Out out;
    int exitCode;
    // Whether captured stdout holds anything. False where stdout is redirected or closed, as
    // nothing can reach r.out then.
    bool printsLines;
    std::string err;  // all of stderr, or its start for a failed write
  } cases[] = {
      {"alike", {"diff", a, a}, Out::Captured, 0, false, ""},
      {"alike, -q", {"-q", "diff", a, a}, Out::Captured, 0, false, ""},
      {"different", {"diff", a, b}, Out::Captured, 1, true, summary},
      {"different, -q", {"-q", "diff", a, b}, Out::Captured, 1, false, ""},
      {"different, -q behind the verb", {"diff", a, b, "-q"}, Out::Captured, 1, false, ""},
      {"different into a full disk",
       {"diff", a, b},
       Out::FullDisk,
       2,
       false,
       summary + "corvane-cli: cannot write to standard output: Disk full\n"},
      {"alike, --json into a full disk",
       {"diff", "--json", a, a},
       Out::FullDisk,
       2,
       false,
       "corvane-cli: cannot write to standard output: Disk full\n"},
      {"alike, --json into a closed pipe", {"diff", "--json", a, a}, Out::ClosedPipe, 2, false, ""},
      {"different, stdout closed",
       {"diff", a, b},
       Out::Closed,
       2,
       false,
       summary + "corvane-cli: cannot write to standard output: it is not open for writing\n"},
      {"alike, stdout closed: nothing to write", {"diff", a, a}, Out::Closed, 0, false, ""},
      {"a file that cannot be read",
       {"diff", a, (dir / "missing.sbf").string()},
       Out::Captured,
       2,
       false,
       "corvane-cli: File not found: " + (dir / "missing.sbf").string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliOptions options;
#ifdef _WIN32
    // The runner gives a Windows child no descriptor of the test's as its stdout.
    if (c.out == Out::FullDisk || c.out == Out::ClosedPipe) {
      std::cout << "(case skipped: " << c.name << ": Linux only: " << kNoDevFull << "; a pipe's end as stdout)\n";
      continue;
    }
#else
    int ends[2] = {-1, -1};
    // Opening /dev/full works, but each write to it fails with ENOSPC, so the failure shows up
    // when output is written or flushed.
    if (c.out == Out::FullDisk) options.stdoutFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (c.out == Out::ClosedPipe) {
      // The read end is closed before the child starts, so its write finds no reader from the
      // outset.
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);
      options.stdoutFd = ends[1];
      // With SIGPIPE ignored the write returns EPIPE and the program can choose its exit code; by
      // default the signal would end it first.
      options.ignoreSigpipe = true;
    }
#endif
    options.stdoutClosed = c.out == Out::Closed;
    const CliResult r = RunCli(c.args, options);
#ifndef _WIN32
    // Closes the test's own copy once the child has finished. For the pipe this is the write end,
    // the read end being closed already.
    if (options.stdoutFd >= 0) ::close(options.stdoutFd);
#endif
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // The whole of stderr has to match, failed writes included. A closed pipe is expected to be
    // silent, and a summary comes before the message about the write.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(!r.out.empty(), c.printsLines) << r.out;
  }
  // --json is data asked for: printed with -q too, whole, and the exit code the same.
  const CliResult json = RunCli({"-q", "diff", "--json", a, b});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(Json::parse(json.out)["differenceCount"], 3);
}

// Two CRAMFS image files (at 0 or behind the 4096-byte prefix, told by their content
// whatever their names) are compared as images: their bytes, then their entries. A CRAMFS
// image and an SBF file are a usage error that names both kinds.
TEST(CliDiff, TwoCramfsImagesAreComparedAsCramfs) {
  TempDir dir;
  const Bytes stock = TreeImage(false), edited = TreeImage(true);
  WriteAll(dir / "a.img", stock);
  WriteAll(dir / "b.bin", edited);
  // The tree is the same but lies further back in the file, so the bytes differ from the start
  // while no entry does.
  WriteAll(dir / "prefixed.img", WithPrefix(stock, 0xFFFFFFFF));
  // The flags follow the 4-byte magic number and the 4-byte size in the superblock, hence the
  // expected difference from byte 8.
  WriteAll(dir / "flags.img", WithFlags(stock, 0x10000000 | 3));
  WriteAll(dir / "phone.sbf", Stock().File());
  // Images corvane does not read are images still: cut short inside the superblock, and
  // big-endian (the magic number's bytes the other way round).
  WriteAll(dir / "cut.img", Bytes(stock.begin(), stock.begin() + 60));
  Bytes bigEndian = stock;
  std::reverse(bigEndian.begin(), bigEndian.begin() + 4);
  WriteAll(dir / "big-endian.img", bigEndian);
  WriteAll(dir / "junk", Pattern(100, 1));
  const std::string a = (dir / "a.img").string(), b = (dir / "b.bin").string(),
                    prefixed = (dir / "prefixed.img").string(), flags = (dir / "flags.img").string(),
                    sbf = (dir / "phone.sbf").string(), cut = (dir / "cut.img").string(),
                    bigEndianPath = (dir / "big-endian.img").string(), junk = (dir / "junk").string();
  // Worked out from the images, as the place depends on how they are packed. mismatch is given no
  // end for the second range, so edited must be at least as long as stock; TreeImage makes them
  // equal.
  const std::string firstDifference =
      std::to_string(std::mismatch(stock.begin(), stock.end(), edited.begin()).first - stock.begin());
  // Each of lines is the start of one output line, for where the rest holds offsets. An image that
  // cannot be read gives exit code 1, a line about its bytes and an error on stderr, but no
  // entries; files of two kinds give 2 and no output.
  struct Case {
    const char* name;
    std::string a, b;
    int exitCode;
    std::vector<std::string> lines;
    std::string err;  // its start
  } cases[] = {
      {"an image and itself", a, a, 0, {}, ""},
      {"two images",
       a,
       b,
       1,
       {"image bytes differ from byte " + firstDifference, "added /bin/busybox-new (file, 100 bytes)",
        "/bin/ls: target \"busybox\" -> \"busybox-new\"", "/bin/sh: mode 0777 -> 0700",
        "/dev/console: device 5, 1 -> 5, 4", "/etc/motd: content differs from byte 3 (page 0 stored at offset ",
        "/etc/shadow: owner 0:0 -> 1000:100", "removed /tmp (directory)", "/x: type file -> directory"},
       "corvane-cli: " + a + " and " + b + " differ: 9 difference(s)\n"},
      {"the same tree behind a prefix",
       a,
       prefixed,
       1,
       {"image bytes differ from byte 0"},
       "corvane-cli: " + a + " and " + prefixed + " differ: 1 difference(s)\n"},
      {"an image whose flags are not read",
       a,
       flags,
       1,
       {"image bytes differ from byte 8"},
       "corvane-cli: " + flags + ": error: cramfs: The file " + flags + " has superblock flag 0x10000000"},
      {"an image cut short inside its superblock",
       a,
       cut,
       1,
       {"image bytes alike up to byte 60: A holds 16384, B 60"},
       "corvane-cli: " + cut + ": error: cramfs: The file " + cut +
           " is not a CRAMFS image: it ends before the 76-byte superblock at offset 0.\n"},
      {"a big-endian image",
       bigEndianPath,
       a,
       1,
       {"image bytes differ from byte 0"},
       "corvane-cli: " + bigEndianPath + ": error: cramfs: The file " + bigEndianPath +
           " holds a big-endian CRAMFS file system at offset 0; only little-endian ones are read.\n"},
      {"an image and a file of neither kind",
       a,
       junk,
       2,
       {},
       "corvane-cli: diff: \"" + a + "\" is a CRAMFS image, \"" + junk +
           "\" neither an SBF file nor a CRAMFS image (it holds 100 bytes, fewer than the 770 of an SBF file's "
           "header area and count): diff compares two SBF files or two CRAMFS images"},
      {"an image and an SBF file",
       a,
       sbf,
       2,
       {},
       "corvane-cli: diff: \"" + a + "\" is a CRAMFS image, \"" + sbf +
           "\" an SBF file: diff compares two SBF files or "
           "two CRAMFS images (see corvane-cli diff --help)\n"},
      {"an SBF file and an image",
       sbf,
       prefixed,
       2,
       {},
       "corvane-cli: diff: \"" + sbf + "\" is an SBF file, \"" + prefixed + "\" a CRAMFS image: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = RunCli({"diff", c.a, c.b});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // The counts must agree before the loop indexes both lists; an extra difference fails here
    // too.
    ASSERT_EQ(lines.size(), c.lines.size()) << r.out;
    for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].substr(0, c.lines[k].size()), c.lines[k]);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // An empty expected text is a prefix of anything, so silence needs this check of its own.
    EXPECT_EQ(r.err.empty(), c.err.empty()) << r.err;
  }
  // As JSON: no caption and no row, and the usage error as an object.
  const Json r = Json::parse(RunCli({"diff", "--json", a, b}).out);
  // One for the image bytes and eight for entries. There is no checksum or block difference as
  // there is inside a firmware, because an image file has no row.
  EXPECT_EQ(r["differenceCount"], 9);
  EXPECT_EQ(r["differences"][0]["kind"], "image-bytes");
  EXPECT_EQ(r["differences"][1]["kind"], "entry-added");
  EXPECT_EQ(r["differences"][1]["path"], "/bin/busybox-new");
  for (const Json& d : r["differences"]) {
    EXPECT_EQ(d["caption"], nullptr);
    for (const char* side : {"a", "b"}) {
      if (!d[side].is_null()) {
        EXPECT_EQ(d[side]["index"], nullptr);
      }
    }
  }
  EXPECT_EQ(r["files"][1]["fileSize"], edited.size());
  // The usage error is given as an object on stdout when --json is asked for.
  const Json usage = Json::parse(RunCli({"diff", "--json", a, sbf}).out);
  EXPECT_EQ(usage["error"]["code"], "usage");
}

TEST(CliDiff, AFileThatCannotBeReadOrAUsageErrorIsExit2) {
  TempDir dir;
  WriteAll(dir / "a.sbf", Stock().File());
  const std::string a = (dir / "a.sbf").string(), missing = (dir / "missing.sbf").string();
  // With --json a failure is told twice: as a line on stderr and as an error object on stdout.
  const CliResult gone = RunCli({"diff", "--json", a, missing});
  EXPECT_EQ(gone.exitCode, 2);
  EXPECT_EQ(gone.err, "corvane-cli: File not found: " + missing + "\n");
  const Json r = Json::parse(gone.out);
  EXPECT_EQ(r["error"]["code"], "file-not-found");
  EXPECT_EQ(r["error"]["file"], missing);

  // A folder exists but cannot be read as a file, so it must count as trouble and not as a
  // difference.
  std::filesystem::create_directory(dir / "folder.sbf");
  EXPECT_EQ(RunCli({"diff", a, (dir / "folder.sbf").string()}).exitCode, 2);
  // One file is too few: a usage error shares exit code 2 with unreadable files and points to the
  // verb's help.
  const CliResult one = RunCli({"diff", a});
  EXPECT_EQ(one.exitCode, 2);
  EXPECT_NE(one.err.find("(see corvane-cli diff --help)"), std::string::npos) << one.err;
}

}  // namespace
}  // namespace corvane::test
