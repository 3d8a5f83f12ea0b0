// ls SBF ROW and extract SBF ROW read a row's CRAMFS image where it lies in the SBF file,
// as ls IMAGE and extract IMAGE read an image file; extract IMAGE without a number takes
// it from the image's name.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "sbf_fixture.h"
#include "support/host.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An SBF file whose row 3 is CG34, a CRAMFS image (behind a 4096-byte prefix where asked),
// and the same image as a file of its own beside it, under the name a split gives it.
Bytes SmallTree() {
  return BuildCramfs(Dir("", {Dir("bin", {RegularFile("busybox", Pattern(9000, 5))}),
                              RegularFile("motd", Text("welcome\n")), Special("console", 2, 0x501)}));
}

struct CramfsFirmware {
  TempDir dir;
  Bytes image;
  Bytes file;
  fs::path sbf = dir / "fw.sbf";
  fs::path imageFile = dir / "CG34_0x00400000.smg";

  explicit CramfsFirmware(bool prefixed = false, const Bytes& tree = SmallTree())
      : image(prefixed ? WithPrefix(tree, 0xFFFFFFFF) : tree) {
    const auto size = static_cast<std::uint32_t>(image.size());
    file = ListedSbf({Rdl(1, 0x20000, 64), Cg(0, 0, 256), Cg(1, 0x100, 256), Cg(34, 0x400000, size)},
                     {Pattern(64, 1), Pattern(256, 2), Pattern(256, 3), image});
    WriteAll(sbf, file);
    WriteAll(imageFile, image);
  }
  // Where the image starts in the SBF file.
  std::uint64_t ImageStart() const {
    return static_cast<std::uint64_t>(std::search(file.begin(), file.end(), image.begin(), image.end()) - file.begin());
  }
};

// The listing of a row is that of its image, and the JSON says where the image lies.
TEST(CliRowsInSbf, LsListsARowAsItListsItsImageAndWritesNothing) {
  for (bool prefixed : {false, true}) {
    SCOPED_TRACE(prefixed);
    CramfsFirmware fw(prefixed);
    const std::vector<std::string> before = NamesIn(fw.dir.path());

    CliResult row = RunCli({"ls", fw.sbf.string(), "3"});
    CliResult image = RunCli({"ls", fw.imageFile.string()});
    ASSERT_EQ(row.exitCode, 0) << row.err;
    EXPECT_EQ(row.out, image.out);
    EXPECT_NE(row.out.find("/bin/busybox\n"), std::string::npos) << row.out;
    EXPECT_EQ(row.err, "");

    const json j = json::parse(RunCli({"ls", "--json", fw.sbf.string(), "3"}).out);
    const json i = json::parse(RunCli({"ls", "--json", fw.imageFile.string()}).out);
    EXPECT_EQ(j["file"], fw.sbf.string());
    EXPECT_EQ(j["fileSize"], fw.file.size());
    EXPECT_EQ(j["row"]["index"], 3);
    EXPECT_EQ(j["row"]["caption"], "CG34");
    EXPECT_EQ(j["row"]["fileSystem"], "CRAMFS");
    EXPECT_EQ(j["row"]["offset"], fw.ImageStart());
    EXPECT_EQ(j["row"]["imageSize"], fw.image.size());
    EXPECT_EQ(i["row"], nullptr);
    // Offsets count from the start of the file that was read.
    EXPECT_EQ(j["fileSystemOffset"], fw.ImageStart() + i["fileSystemOffset"].get<std::uint64_t>());
    EXPECT_EQ(j["entries"], i["entries"]);
    EXPECT_EQ(j["storedCrc"], i["storedCrc"]);
    EXPECT_EQ(NamesIn(fw.dir.path()), before);
  }
}

// A damaged image in a row is reported as in a file of its own, at its place in the SBF file.
TEST(CliRowsInSbf, LsReportsADamagedRowAtItsPlaceInTheFile) {
  CORVANE_LINUX_ONLY(kNoMkfs);
  TempDir src;
  fs::create_directories(src / "tree" / "etc");
  WriteAll(src / "tree" / "etc" / "motd", Text("hello\n"));
  MakeCramfs(src / "tree", src / "cg.img");  // with a CRC
  CramfsFirmware fw(false, ReadAll(src / "cg.img"));
  Bytes damaged = fw.file;
  damaged[fw.ImageStart() + fw.image.size() - 1] ^= 0xFF;
  WriteAll(fw.sbf, damaged);
  CliResult r = RunCli({"ls", "--json", fw.sbf.string(), "3"});
  EXPECT_EQ(r.exitCode, 1);
  const json j = json::parse(r.out);
  ASSERT_EQ(j["findings"].size(), 1u) << j;
  EXPECT_EQ(j["findings"][0]["check"], "crc");
  EXPECT_EQ(j["findings"][0]["offset"], fw.ImageStart() + 32);
  EXPECT_EQ(r.err, "corvane-cli: " + fw.sbf.string() + " (CG34) is not sound: 1 problem(s)\n");
}

// extract SBF ROW writes the tree its image file gives, beside the SBF file or in --into,
// and moves earlier work aside as extract IMAGE does.
TEST(CliRowsInSbf, ExtractWritesTheTreeOfARowBesideTheFile) {
  CramfsFirmware fw;
  fs::create_directory(fw.dir / "fromImage");
  ASSERT_EQ(RunCli({"extract", fw.imageFile.string(), "34", "--into", (fw.dir / "fromImage").string()}).exitCode, 0);
  const Tree expected = Snapshot(fw.dir / "fromImage" / "rootCG34");

  CliResult r = RunCli({"extract", fw.sbf.string(), "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (fw.dir / "rootCG34").string() + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(DiffTrees(expected, Snapshot(fw.dir / "rootCG34")), "");

  CliResult again = RunCli({"extract", "--json", fw.sbf.string(), "3"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err, "corvane-cli: the earlier " + (fw.dir / "rootCG34").string() + " was kept as " +
                           (fw.dir / "rootCG34.1").string() + "\n");
  const json j = json::parse(again.out);
  EXPECT_EQ(j["file"], fw.sbf.string());
  EXPECT_EQ(j["row"]["caption"], "CG34");
  EXPECT_EQ(j["cgNumber"], 34);
  EXPECT_EQ(j["written"], (fw.dir / "rootCG34").string());
  EXPECT_EQ(j["movedAside"], (fw.dir / "rootCG34.1").string());
  EXPECT_EQ(j["incomplete"], json::array());
  EXPECT_EQ(j["findings"][0]["check"], "moved-aside");

  fs::create_directory(fw.dir / "work");
  CliResult into = RunCli({"extract", fw.sbf.string(), "3", "--into", (fw.dir / "work").string()});
  ASSERT_EQ(into.exitCode, 0) << into.err;
  EXPECT_EQ(DiffTrees(expected, Snapshot(fw.dir / "work" / "rootCG34")), "");
}

// Without a number an image's name gives it, as split names images; a name that gives
// none is a usage error that says to give one.
TEST(CliRowsInSbf, ExtractTakesTheCodeGroupFromTheImageName) {
  CramfsFirmware fw;
  struct Case {
    std::string name;
    int exitCode;
    std::string written;  // or the start of the message
  } cases[] = {
      {"CG34_0x00400000.smg", 0, "rootCG34"},
      {"CG7_0x00700000_2.smg", 0, "rootCG7"},
      {"RDL1_0x00020000.smg", 0, "rootCG255"},  // an RDL entry's CGNumber, as the window names it
      {"image.smg", 2, "corvane-cli: extract: the name of \"IMAGE\" carries no code-group number"},
      {"CG300_0x00400000.smg", 2, "corvane-cli: extract: the name of \"IMAGE\" carries no code-group number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path image = dir / c.name;
    WriteAll(image, fw.image);
    CliResult r = RunCli({"extract", image.string()});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(r.out, (dir / c.written).string() + "\n");
      EXPECT_EQ(ReadAll(dir / c.written / "motd"), Text("welcome\n"));
    } else {
      std::string message = c.written;
      message.replace(message.find("IMAGE"), 5, image.string());
      EXPECT_TRUE(r.err.starts_with(message)) << r.err;
      EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{c.name});
    }
  }
}

// What cannot be read as asked is refused before anything is written, in one line.
TEST(CliRowsInSbf, WhatIsNoCramfsRowIsRefused) {
  CramfsFirmware fw;
  const std::string sbf = fw.sbf.string(), image = fw.imageFile.string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"ls", sbf},
       1,
       sbf + " is an SBF file: name the row to list (corvane-cli ls " + sbf + " ROW); its CRAMFS row is 3 (CG34)"},
      {{"extract", sbf},
       1,
       sbf + " is an SBF file: name the row to extract (corvane-cli extract " + sbf +
           " ROW); its CRAMFS row is 3 (CG34)"},
      {{"ls", sbf, "4"}, 2, "ls: \"" + sbf + "\" has no row 4: the rows are 0 to 3"},
      {{"extract", sbf, "9"}, 2, "extract: \"" + sbf + "\" has no row 9: the rows are 0 to 3"},
      {{"ls", sbf, "1"}, 1, "CG0's image holds no CRAMFS file system: row 1 (CG0) of " + sbf},
      {{"extract", sbf, "0"}, 1, "RDL1's image holds no CRAMFS file system: row 0 (RDL1) of " + sbf},
      {{"ls", image, "3"}, 1, image + " is not an SBF file: "},
  };
  const std::vector<std::string> before = NamesIn(fw.dir.path());
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << joined << r.err;
    EXPECT_TRUE(r.err.starts_with("corvane-cli: " + c.message)) << joined << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(NamesIn(fw.dir.path()), before);
}

}  // namespace
}  // namespace corvane::test
