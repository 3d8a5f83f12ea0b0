#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "cramfs_fixture.h"
#include "phone_sbf.h"
#include "support/host.h"

namespace corvane::test {
namespace {

Bytes Slice(const Bytes& b, std::size_t from) { return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.end()); }

using Fixture = PhoneSbf;

TEST(CliSplit, PrintsOneTabSeparatedLinePerRow) {
  Fixture f;
  CliResult r = RunCli({"split", (f.dir / "phone.sbf").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string smg = (f.dir / "SMG" / "").string();  // with a separator at its end
  EXPECT_EQ(r.out, "0\tRDL1\t00020000\t0002003F\tN/A\t" + smg +
                       "RDL1_0x00020000.smg\n"
                       "1\tCG0\t00000000\t000000FF\tN/A\t" +
                       smg +
                       "CG0_0x00000000.smg\n"
                       "2\tCG1\t00000100\t000001FF\tN/A\t" +
                       smg +
                       "CG1_0x00000100.smg\n"
                       "3\tCG5\t0010A000\t0010B387\tN/A\t" +
                       smg + "CG5_0x0010A000.smg\n");
  EXPECT_EQ(r.err, "");  // no bar off a terminal
  EXPECT_EQ(ReadAll(f.dir / "SMG" / "CG5_0x0010A000.smg"), f.cg5);
}

// A second firmware split in the same folder never mixes its images with the first's:
// the earlier SMG goes aside, and the run says where, on stderr and in its JSON.
TEST(CliSplit, EarlierWorkGoesAsideAndTheRunSaysWhere) {
  Fixture f;
  namespace fs = std::filesystem;
  WriteAll(f.dir / "other.sbf", WellFormedSbf({Cg(7, 0x700000, 30)}, {Pattern(30, 7)}));
  const std::string smg = (f.dir / "SMG").string();
  ASSERT_EQ(RunCli({"split", f.Sbf()}).exitCode, 0);

  // The same file again, unedited: nothing moves, nothing is said.
  CliResult again = RunCli({"split", "--json", f.Sbf()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(nlohmann::json::parse(again.out)["movedAside"], nullptr);
  EXPECT_FALSE(fs::exists(f.dir / "SMG.1"));

  CliResult other = RunCli({"split", "--json", (f.dir / "other.sbf").string()});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  const std::string said = "the earlier " + smg + " was kept as " + smg + ".1";
  EXPECT_EQ(other.err, "corvane-cli: " + said + "\n");
  const nlohmann::json j = nlohmann::json::parse(other.out);
  EXPECT_EQ(j["movedAside"], smg + ".1");
  EXPECT_EQ(j["warningCount"], 1);
  EXPECT_EQ(
      j["findings"][0],
      (nlohmann::json{{"severity", "warning"}, {"check", "moved-aside"}, {"offset", nullptr}, {"message", said}}));
  EXPECT_EQ(ReadAll(f.dir / "SMG.1" / "CG5_0x0010A000.smg"), f.cg5);
  EXPECT_FALSE(fs::exists(f.dir / "SMG" / "CG5_0x0010A000.smg"));

  // Said also with --quiet, which only drops the bar and warnings.
  CliResult quiet = RunCli({"split", "-q", f.Sbf()});
  EXPECT_EQ(quiet.err, "corvane-cli: the earlier " + smg + " was kept as " + smg + ".2\n");
}

TEST(CliBuild, BuildsFromImagesInTableOrder) {
  Fixture f;
  WriteAll(f.dir / "CG5_0x0010A000.smg", f.cg5);
  WriteAll(f.dir / "CG1_0x00000100.smg", f.cg1);
  WriteAll(f.dir / "CG0_0x00000000.smg", f.cg0);
  WriteAll(f.dir / "RDL1_0x00020000.smg", f.rdl);
  CliResult r = RunCli({"build", (f.dir / "new.sbf").string(), (f.dir / "CG5_0x0010A000.smg").string(),
                        (f.dir / "CG1_0x00000100.smg").string(), (f.dir / "CG0_0x00000000.smg").string(),
                        (f.dir / "RDL1_0x00020000.smg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes built = ReadAll(f.dir / "new.sbf");
  // Same blocks; the descriptors differ only in what the names and contents decide
  // (class, mode, image header, checksum), so compare the data area.
  ASSERT_EQ(built.size(), f.file.size());
  EXPECT_EQ(Slice(built, 770 + 4 * 32), Slice(f.file, 770 + 4 * 32));
  EXPECT_EQ(built[768], 4);
}

TEST(CliRepack, AppliesEditsInTheOrderGiven) {
  Fixture f;
  Bytes cg7 = Pattern(77, 7);
  WriteAll(f.dir / "CG7_0x00700000.smg", cg7);
  Bytes bigger = Pattern(6000, 8);
  WriteAll(f.dir / "other.smg", bigger);
  // Remove RDL1 (row 0); add CG7 (to the end, row 3); point row 2 (now CG5) at other.smg.
  CliResult r =
      RunCli({"repack", (f.dir / "phone.sbf").string(), (f.dir / "out.sbf").string(), "--remove", "0", "--add",
              (f.dir / "CG7_0x00700000.smg").string(), "--replace", "2=" + (f.dir / "other.smg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  TempDir check;
  std::filesystem::copy_file(f.dir / "out.sbf", check / "out.sbf");
  CliResult s = RunCli({"split", (check / "out.sbf").string()});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  const std::string smg = (check / "SMG" / "").string();  // with a separator at its end
  EXPECT_EQ(s.out, "0\tCG0\t00000000\t000000FF\tN/A\t" + smg +
                       "CG0_0x00000000.smg\n"
                       "1\tCG1\t00000100\t000001FF\tN/A\t" +
                       smg +
                       "CG1_0x00000100.smg\n"
                       "2\tCG5\t0010A000\t0010B76F\tN/A\t" +
                       smg +
                       "CG5_0x0010A000.smg\n"
                       "3\tCG7\t00700000\t0070004C\tN/A\t" +
                       smg + "CG7_0x00700000.smg\n");
  EXPECT_EQ(ReadAll(check / "SMG" / "CG7_0x00700000.smg"), cg7);
  EXPECT_EQ(ReadAll(check / "SMG" / "CG5_0x0010A000.smg"), bigger);
  EXPECT_EQ(ReadAll(check / "SMG" / "CG0_0x00000000.smg"), f.cg0);
}

// Each name here once gave a load address or a number other than the one written, with
// exit 0; now build and repack --add refuse it, naming it, and write nothing.
// Two saves with one SOURCE_DATE_EPOCH give the same bytes, dated in UTC; a value that
// names no moment is a usage error before anything is read or written.
TEST(CliSaves, SourceDateEpochMakesSavesReproducible) {
  Fixture f;
  WriteAll(f.dir / "CG5_0x0010A000.smg", f.cg5);
  const std::string image = (f.dir / "CG5_0x0010A000.smg").string();
  CliOptions epoch;
  epoch.environment = {"SOURCE_DATE_EPOCH=1709647629", "TZ=Asia/Tokyo"};
  const std::string built1 = (f.dir / "b1.sbf").string(), built2 = (f.dir / "b2.sbf").string();
  const std::string repacked1 = (f.dir / "r1.sbf").string(), repacked2 = (f.dir / "r2.sbf").string();
  ASSERT_EQ(RunCli({"build", built1, image}, epoch).exitCode, 0);
  ASSERT_EQ(RunCli({"repack", f.Sbf(), repacked1, "--remove", "0"}, epoch).exitCode, 0);
  ASSERT_EQ(RunCli({"build", built2, image}, epoch).exitCode, 0);
  ASSERT_EQ(RunCli({"repack", f.Sbf(), repacked2, "--remove", "0"}, epoch).exitCode, 0);
  EXPECT_EQ(ReadAll(built1), ReadAll(built2));
  EXPECT_EQ(ReadAll(repacked1), ReadAll(repacked2));
  for (const std::string& file : {built1, repacked1}) {
    const Bytes b = ReadAll(file);
    EXPECT_EQ(std::string(b.begin() + 320, b.begin() + 350),
              std::string("Tue March 05 14:07:09 2024") + '\0' + '\0' + '\0' + '\0')
        << file;
  }

  WriteAll(f.dir / "keep.sbf", Bytes{9, 9});
  for (const char* bad :
       {"SOURCE_DATE_EPOCH=", "SOURCE_DATE_EPOCH=1.5", "SOURCE_DATE_EPOCH=-1", "SOURCE_DATE_EPOCH=999999999999999"}) {
    CliOptions wrong;
    wrong.environment = {bad};
    for (const auto& args : {std::vector<std::string>{"build", (f.dir / "new.sbf").string(), image},
                             std::vector<std::string>{"repack", f.Sbf(), (f.dir / "keep.sbf").string()}}) {
      CliResult r = RunCli(args, wrong);
      EXPECT_EQ(r.exitCode, 2) << bad << " " << args[0];
      EXPECT_EQ(r.err.rfind("corvane-cli: " + args[0] + ": SOURCE_DATE_EPOCH is \"", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir / "new.sbf"));
  EXPECT_EQ(ReadAll(f.dir / "keep.sbf"), (Bytes{9, 9}));
}

TEST(CliBuild, ImageNamesAreReadAsWrittenOrRefused) {
  Fixture f;
  const std::string out = (f.dir / "out.sbf").string();
  for (const char* name : {"CG5_0xZZZZZZZZ.smg", "CG300_0x00100000.smg", "CG-1_0x00100000.smg", "FOO_0x00100000.smg",
                           "RDL12x_0x00100000.smg"}) {
    const std::string image = (f.dir / name).string();
    WriteAll(image, Pattern(16, 1));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"build", out, image}, {"repack", f.Sbf(), out, "--add", image}}) {
      CliResult r = RunCli(args);
      EXPECT_EQ(r.exitCode, 1) << args[0] << " " << name;
      EXPECT_NE(r.err.find("corvane-cli: \"" + image + "\" is not named like a code-group image: "), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("CG<n>_0x<address> or RDL<n>_0x<address>"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(out)) << args[0] << " " << name;
    }
  }
  // Lower-case digits are hexadecimal, and every digit of the number counts.
  WriteAll(f.dir / "CG123_0x00abcdef.smg", Pattern(16, 2));
  CliResult r = RunCli({"build", out, (f.dir / "CG123_0x00abcdef.smg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  CliResult s = RunCli({"split", out});
  EXPECT_EQ(s.out, "0\tCG123\t00ABCDEF\t00ABCDFE\tN/A\t" + (f.dir / "SMG" / "CG123_0x00ABCDEF.smg").string() + "\n");
}

// CG5 grown over CG6: build and repack warn and write the file, as the format allows
// it; info finds it unsound.
TEST(CliRepack, LoadRangesThatCollideAreWarnedOfAndFoundByInfo) {
  TempDir dir;
  const std::string cg5 = (dir / "CG5_0x00100000.smg").string(), cg6 = (dir / "CG6_0x00110000.smg").string(),
                    big = (dir / "big.smg").string(), sbf = (dir / "x.sbf").string(), out = (dir / "out.sbf").string();
  WriteAll(cg5, Pattern(0x10000, 5));
  WriteAll(cg6, Pattern(0x10000, 6));
  WriteAll(big, Pattern(0x20000, 7));
  CliResult r = RunCli({"build", sbf, cg5, cg6});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(RunCli({"info", sbf}).exitCode, 0);

  const std::string warning =
      "corvane-cli: warning: Overlapping load addresses: CG5 00100000..0011FFFF overlaps CG6 00110000..0011FFFF\n";
  r = RunCli({"repack", sbf, out, "--replace", "0=" + big});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, warning);
  CliResult info = RunCli({"info", out});
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_NE(info.out.find("error: address-overlap: descriptor 1 (CG6): its range 00110000..0011FFFF overlaps that of "
                          "descriptor 0 (CG5), 00100000..0011FFFF\n"),
            std::string::npos)
      << info.out;

  std::filesystem::rename(big, dir / "CG5_0x00100000.big");
  r = RunCli({"build", out, (dir / "CG5_0x00100000.big").string(), cg6});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(
      r.err,
      "corvane-cli: warning: Overlapping load addresses: CG6 00110000..0011FFFF overlaps CG5 00100000..0011FFFF\n");
  r = RunCli({"-q", "build", out, (dir / "CG5_0x00100000.big").string(), cg6});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(CliErrors, ClearMessagesAndExitCodes) {
  CORVANE_LINUX_ONLY(test::kNoDevFull);
  Fixture f;
  std::filesystem::create_directory(f.dir / "folder.sbf");
  WriteAll(f.dir / "cut.sbf", Bytes(f.file.begin(), f.file.begin() + 1000));
  const std::string sbf = (f.dir / "phone.sbf").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"split", (f.dir / "missing.sbf").string()}, 1, "corvane-cli: File not found: "},
      {{"split", (f.dir / "folder.sbf").string()}, 1, "corvane-cli: File access denied: "},
      {{"build", "/dev/full", sbf}, 1, "not named like a code-group image"},
      {{"repack", sbf, "/dev/full"}, 1, "corvane-cli: Disk full: /dev/full"},
      {{"repack", sbf, (f.dir / "no" / "such" / "x.sbf").string()}, 1, "corvane-cli: File not found: "},
      {{"repack", (f.dir / "cut.sbf").string(), (f.dir / "o.sbf").string()}, 1, "Cannot save: row 1 (CG0)"},
      {{"split", (f.dir / "cut.sbf").string()},
       1,
       "cut.sbf is cut short: its blocks need 1049 bytes but it holds 1000"},
      {{"repack", sbf, (f.dir / "o.sbf").string(), "--remove", "9"}, 2, "there is no row 9: the rows are 0 to 3"},
      {{"repack", sbf, (f.dir / "o.sbf").string(), "--replace", "1"}, 2, "expected N=IMAGE"},
      {{"repack", sbf, (f.dir / "o.sbf").string(), "--remove", "x"}, 2, "\"x\" is not a row number"},
      {{"frobnicate"}, 2, "corvane-cli: unknown verb \"frobnicate\""},
      {{}, 2, "corvane-cli: no verb given"},
  };
  for (const auto& c : cases) {
    CliResult r = RunCli(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir / "o.sbf"));
}

TEST(CliErrors, AnUnwritableFolderIsRefused) {
  CORVANE_LINUX_ONLY(test::kNoOtherUser);
  Fixture f;
  namespace fs = std::filesystem;
  fs::permissions(f.dir.path(), fs::perms::all);
  fs::permissions(f.dir / "phone.sbf", fs::perms::all);
  fs::create_directory(f.dir / "SMG");
  fs::permissions(f.dir / "SMG", fs::perms::all);
  fs::create_directory(f.dir / "ro");
  fs::permissions(f.dir / "ro", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  CliResult r = RunCli({"repack", (f.dir / "phone.sbf").string(), (f.dir / "ro" / "x.sbf").string()}, true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("File access denied"), std::string::npos) << r.err;
}

TEST(CliHelp, HelpAndVersion) {
  CliResult h = RunCli({"--help"});
  EXPECT_EQ(h.exitCode, 0);
  for (const char* verb : {"split", "build", "repack"}) EXPECT_NE(h.out.find(verb), std::string::npos) << verb;
  CliResult v = RunCli({"--version"});
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_NE(v.out.find("corvane-cli "), std::string::npos);
}

// Every verb is in the table once, in the order the help (and so the man page) lists them,
// and each one answers its own --help, and help VERB prints the same.
TEST(CliHelp, ListsEveryVerbOnceInOrder) {
  const std::vector<std::string> expected = {"build", "diff", "extract", "help", "info",
                                             "ls",    "pack", "repack",  "split"};
  CliResult h = RunCli({"--help"});
  ASSERT_EQ(h.exitCode, 0) << h.err;
  EXPECT_EQ(RunCli({"help"}).out, h.out);
  EXPECT_NE(h.out.find("Usage: corvane-cli [OPTIONS] VERB\n"), std::string::npos) << h.out;
  const std::size_t section = h.out.find("\nVerbs:\n");
  ASSERT_NE(section, std::string::npos) << h.out;
  std::vector<std::string> listed;
  std::istringstream lines(h.out.substr(section + 8));
  for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
    listed.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  EXPECT_EQ(listed, expected) << h.out;
  for (const std::string& verb : expected) {
    CliResult v = RunCli({verb, "--help"});
    EXPECT_EQ(v.exitCode, 0) << verb;
    EXPECT_NE(v.out.find("Usage: corvane-cli " + verb + " "), std::string::npos) << v.out;
    CliResult viaHelp = RunCli({"-q", "help", verb});
    EXPECT_EQ(viaHelp.exitCode, 0) << verb << viaHelp.err;
    EXPECT_EQ(viaHelp.out, v.out) << verb;
  }
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Every entry below the folder, as paths relative to it.
std::set<std::string> NamesBelow(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(fs::relative(e.path(), folder).string());
  return names;
}

// A CRAMFS image named x.sbf, beside an SMG of earlier work: every verb that reads an SBF
// file refuses it with one message before anything is written, and info says the same as
// its one finding.
TEST(CliNotSbf, AFileThatIsNotAnSbfFileIsRefusedBeforeAnythingIsWritten) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir dir;
  fs::create_directories(dir / "tree" / "etc");
  WriteText(dir / "tree" / "etc" / "motd", "hello\n");
  MakeCramfs(dir / "tree", dir / "x.sbf");
  fs::create_directory(dir / "SMG");
  WriteAll(dir / "SMG" / "mine", {1, 2, 3});
  const auto before = NamesBelow(dir.path());
  const std::string x = (dir / "x.sbf").string();
  const std::string said = x + " is not an SBF file: ";

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"split", x}, {"split", "--json", x}, {"repack", x, (dir / "out.sbf").string()}, {"info", x}}) {
    const CliResult r = RunCli(args);
    const std::string verb = args[0] + (args[1] == "--json" ? " --json" : "");
    EXPECT_EQ(r.exitCode, 1) << verb << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("corvane-cli: " + said, 0), 0u) << verb << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << verb << "\n" << r.err;
    // The message as printed on stderr, where a final full stop is dropped.
    const std::string message = r.err.substr(std::string("corvane-cli: ").size(), r.err.size() - 14);
    if (args[0] == "info")
      EXPECT_EQ(r.out, "file      " + x + "\nsize      " + std::to_string(fs::file_size(x)) +
                           " bytes\n\nerror: not-sbf: " + message + ".\nnot sound: 1 check(s) failed, 0 warning(s)\n");
    else if (verb == "split --json")
      EXPECT_EQ(nlohmann::json::parse(r.out)["error"]["message"], message);
    else
      EXPECT_EQ(r.out, "") << verb;
    EXPECT_EQ(NamesBelow(dir.path()), before) << verb;
  }
  const CliResult json = RunCli({"info", "--json", x});
  EXPECT_EQ(json.exitCode, 1);
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["errorCount"], 1);
  ASSERT_EQ(j["findings"].size(), 1u);
  EXPECT_EQ(j["findings"][0]["check"], "not-sbf");
  EXPECT_EQ(j["findings"][0]["message"].get<std::string>().rfind(said, 0), 0u);
}

// build and repack never replace a file at OUT that is not an SBF file (an image a shell
// pattern put first, notes, an empty file): refused before any input is read, and it
// stays as it was. An SBF file at OUT is replaced.
TEST(CliSaves, OutThatIsNotAnSbfFileIsRefusedBeforeAnythingIsRead) {
  Fixture f;
  WriteAll(f.dir / "CG5_0x0010A000.smg", f.cg5);
  Bytes image = Pattern(4000, 9);
  image[768] = 200;
  WriteAll(f.dir / "CG9_0x00900000.smg", image);
  WriteText(f.dir / "notes.txt", "mine\n");
  WriteAll(f.dir / "empty.sbf", {});
  const std::string missing = (f.dir / "CG7_0x00700000.smg").string();
  struct Case {
    std::string out;
    std::string why;
  } cases[] = {
      {(f.dir / "CG9_0x00900000.smg").string(),
       "its count byte (at offset 768) says 200 descriptors, whose table needs 7170 bytes, but it holds 4000"},
      {(f.dir / "notes.txt").string(), "it holds 5 bytes, fewer than the 770 of an SBF file's header area and count"},
      {(f.dir / "empty.sbf").string(), "it holds 0 bytes, fewer than the 770 of an SBF file's header area and count"},
  };
  for (const Case& c : cases) {
    const Bytes was = ReadAll(c.out);
    // An input that is missing would be an error of its own, were it read first.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"build", c.out, (f.dir / "CG5_0x0010A000.smg").string(), missing},
          std::vector<std::string>{"repack", f.Sbf(), c.out, "--add", missing}}) {
      const CliResult r = RunCli(args);
      EXPECT_EQ(r.exitCode, 2) << args[0] << " " << c.out << "\n" << r.err;
      EXPECT_EQ(r.err, "corvane-cli: " + args[0] + ": OUT \"" + c.out + "\" is not an SBF file (" + c.why +
                           "), which the save would replace; name another file (see corvane-cli " + args[0] +
                           " --help)\n");
      EXPECT_EQ(ReadAll(c.out), was) << args[0] << " " << c.out;
    }
  }

  // An SBF file there is replaced, by build and by repack.
  WriteAll(f.dir / "old.sbf", WellFormedSbf({Cg(7, 0x00700000, 30)}, {Pattern(30, 7)}));
  ASSERT_EQ(RunCli({"build", (f.dir / "old.sbf").string(), (f.dir / "CG5_0x0010A000.smg").string()}).exitCode, 0);
  EXPECT_EQ(ReadAll(f.dir / "old.sbf").size(), 770u + 32 + 29 + f.cg5.size());
  ASSERT_EQ(RunCli({"repack", f.Sbf(), (f.dir / "old.sbf").string()}).exitCode, 0);
  EXPECT_EQ(ReadAll(f.dir / "old.sbf").size(), f.file.size());
}

// repack without edits gives a file whose descriptors disagree with their images back
// byte for byte but the date, and info still reports each Checksum that disagrees.
TEST(CliRepack, WithoutEditsGivesTheFileBackButTheDate) {
  Fixture f;
  ASSERT_EQ(RunCli({"repack", f.Sbf(), (f.dir / "a.sbf").string()}).exitCode, 0);
  Bytes disagreeing = ReadAll(f.dir / "a.sbf");
  for (std::size_t i = 0; i < 4; ++i) {
    disagreeing[770 + 32 * i + 28] ^= 0x5A;  // Checksum
    disagreeing[770 + 32 * i + 12] ^= 0xA5;  // ImageHeader
  }
  WriteAll(f.dir / "b.sbf", disagreeing);
  const CliResult r = RunCli({"repack", (f.dir / "b.sbf").string(), (f.dir / "c.sbf").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes again = ReadAll(f.dir / "c.sbf");
  ASSERT_EQ(again.size(), disagreeing.size());
  std::fill(again.begin() + 320, again.begin() + 350, 0);  // the date of the save
  std::fill(disagreeing.begin() + 320, disagreeing.begin() + 350, 0);
  EXPECT_EQ(again, disagreeing);
  const CliResult info = RunCli({"info", (f.dir / "c.sbf").string()});
  EXPECT_EQ(info.exitCode, 1);
  std::size_t checksums = 0;
  for (std::size_t at = info.out.find("error: checksum: "); at != std::string::npos;
       at = info.out.find("error: checksum: ", at + 1))
    ++checksums;
  EXPECT_EQ(checksums, 4u) << info.out;
}

// The FS type is what each image holds, whatever the code group's number: a CRAMFS image
// in code group 50, also behind the 4096-byte prefix, reads CRAMFS; other bytes in code
// groups 34 and 37 read N/A. split, split --json and info --json say the same.
TEST(CliSplit, TheFileSystemTypeIsWhatTheImageHolds) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir dir;
  fs::create_directories(dir / "tree");
  WriteText(dir / "tree" / "motd", "hello\n");
  MakeCramfs(dir / "tree", dir / "image");
  const Bytes cramfs = ReadAll(dir / "image");
  Bytes prefixed(4096, 0xFF);
  prefixed.insert(prefixed.end(), cramfs.begin(), cramfs.end());
  const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
  WriteAll(dir / "x.sbf", WellFormedSbf({Cg(34, 0x00400000, 300), Cg(37, 0x00800000, 300),
                                         Cg(50, 0x01000000, size(cramfs)), Cg(51, 0x02000000, size(prefixed))},
                                        {Pattern(300, 1), Pattern(300, 2), cramfs, prefixed}));
  const std::vector<std::string> types = {"N/A", "N/A", "CRAMFS", "CRAMFS"};
  const CliResult text = RunCli({"split", (dir / "x.sbf").string()});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  std::istringstream lines(text.out);
  std::vector<std::string> shown;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string field;
    for (int k = 0; k < 5; ++k) std::getline(fields, field, '\t');
    shown.push_back(field);
  }
  EXPECT_EQ(shown, types) << text.out;
  const nlohmann::json split = nlohmann::json::parse(RunCli({"split", "--json", (dir / "x.sbf").string()}).out);
  const nlohmann::json info = nlohmann::json::parse(RunCli({"info", "--json", (dir / "x.sbf").string()}).out);
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(split["rows"][i]["fileSystem"], types[i]) << i;
    EXPECT_EQ(info["descriptors"][i]["fileSystem"], types[i]) << i;
  }
}

}  // namespace
}  // namespace corvane::test
