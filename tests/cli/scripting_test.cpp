// corvane-cli as scripts drive it: writes to stdout that fail, --json runs that fail,
// and the one-line messages and exit codes of every verb.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>

#include "cli_runner.h"
#include "phone_sbf.h"
#include "support/host.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An SBF file, a CRAMFS image and the folder it was packed from, side by side in one
// scratch folder.
struct Inputs : PhoneSbf {
  fs::path tree = dir / "tree";
  fs::path image = dir / "CG34_0x00400000.smg";
  Inputs() {
    fs::create_directories(tree / "etc");
    WriteText(tree / "etc" / "motd", "hello\n");
    // Packed by the program itself, as mkfs.cramfs is Linux's.
    const CliResult packed = RunCli({"pack", tree.string(), image.string()});
    if (packed.exitCode != 0) throw std::runtime_error("cannot pack " + tree.string() + ": " + packed.err);
  }
};

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += a + " ";
  return text;
}

[[maybe_unused]] CliOptions StdoutTo(int fd, bool ignoreSigpipe = false) {
  CliOptions options;
  options.stdoutFd = fd;
  options.ignoreSigpipe = ignoreSigpipe;
  return options;
}

CliOptions RunningIn(const fs::path& folder) {
  CliOptions options;
  options.cwd = folder;
  return options;
}

// Every line on stderr starts with the program's name.
[[maybe_unused]] void ExpectMessageLines(const std::string& err, const std::string& context) {
  std::size_t at = 0;
  while (at < err.size()) {
    EXPECT_EQ(err.compare(at, 13, "corvane-cli: "), 0) << context << "\n" << err;
    const std::size_t end = err.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// Each of these printed its data into a full disk and exited 0 without a word.
TEST(CliStdout, AFailedWriteIsAnError) {
  CORVANE_LINUX_ONLY(test::kNoDevFull);
#ifndef _WIN32
  Inputs in;
  const std::vector<std::vector<std::string>> runs = {
      {"split", in.Sbf()},
      {"split", "--json", in.Sbf()},
      {"info", in.Sbf()},
      {"info", "--json", in.Sbf()},
      {"ls", in.image.string()},
      {"ls", "--json", in.image.string()},
      {"extract", in.image.string(), "34", "--threads", "1"},
      {"pack", in.tree.string(), (in.dir / "new.smg").string()},
      {"--help"},
      {"split", "--help"},
      {"--version"},
  };
  for (const auto& args : runs) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    CliResult r = RunCli(args, StdoutTo(full));
    ::close(full);
    EXPECT_EQ(r.exitCode, 1) << Joined(args) << "\n" << r.err;
    EXPECT_NE(r.err.find("corvane-cli: cannot write to standard output: Disk full\n"), std::string::npos)
        << Joined(args) << "\n"
        << r.err;
    ExpectMessageLines(r.err, Joined(args));
  }
#endif
}

// As `| head` closes the pipe: the run ends without a message, by the signal as other
// tools do, or, when SIGPIPE is ignored, with exit 1.
TEST(CliStdout, AClosedPipeEndsQuietly) {
  CORVANE_LINUX_ONLY("SIGPIPE and a descriptor as the child's stdout are POSIX's");
#ifndef _WIN32
  Inputs in;
  for (bool ignored : {false, true}) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"split", in.Sbf()}, {"ls", "--json", in.image.string()}}) {
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);
      CliResult r = RunCli(args, StdoutTo(ends[1], ignored));
      ::close(ends[1]);
      EXPECT_EQ(r.exitCode, ignored ? 1 : 128 + SIGPIPE) << Joined(args);
      EXPECT_EQ(r.err, "") << Joined(args);
    }
  }
#endif
}

// With --json a run that fails before it printed anything prints the error as JSON,
// with the same exit code and the same line on stderr; a report that did come out is
// not followed by a second document.
TEST(CliJson, FailuresAreJsonObjectsToo) {
  Inputs in;
  fs::create_directory(in.dir / "folder.sbf");
  WriteAll(in.dir / "plain.smg", Pattern(8192, 9));
  const std::string missing = (in.dir / "missing.sbf").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string code;
    json file;            // the file the error concerns, or null
    std::string message;  // the start of it
  } cases[] = {
      {{"info", "--json", missing}, 1, "file-not-found", missing, "File not found: " + missing},
      {{"split", "--json", missing}, 1, "file-not-found", missing, "File not found: " + missing},
      {{"ls", "--json", missing}, 1, "file-not-found", missing, "File not found: " + missing},
      {{"info", "--json", (in.dir / "folder.sbf").string()},
       1,
       "file-access-denied",
       (in.dir / "folder.sbf").string(),
       "File access denied: "},
      {{"ls", "--json", (in.dir / "plain.smg").string()}, 1, "refused", (in.dir / "plain.smg").string(), ""},
      {{"ls", "--json", in.Sbf()}, 1, "refused", in.Sbf(), in.Sbf() + " is an SBF file: name the row to list"},
      {{"info", "--json"}, 2, "usage", nullptr, "info: SBF is missing"},
      {{"split", "--json", in.Sbf(), "--bogus"}, 2, "usage", nullptr, "split: unknown option \"--bogus\""},
      {{"--json", "bogus"}, 2, "usage", nullptr, "unknown "},
      {{"--json", "info", in.Sbf()}, 2, "usage", nullptr, "\"--json\" is an option of the verb info"},
      {{"build", "--json", (in.dir / "new.sbf").string(), (in.dir / "CG7_0x00700000.smg").string()},
       1,
       "file-not-found",
       (in.dir / "CG7_0x00700000.smg").string(),
       "File not found: "},
      {{"pack", "--json", (in.dir / "none").string(), (in.dir / "new.smg").string()},
       1,
       "file-not-found",
       (in.dir / "none").string(),
       "File not found: "},
      {{"repack", "--json", in.Sbf(), (in.dir / "new.sbf").string(), "--remove", "7"},
       2,
       "usage",
       nullptr,
       "repack: --remove: there is no row 7"},
      {{"extract", "--json", (in.dir / "plain.smg").string(), "5"},
       1,
       "refused",
       (in.dir / "plain.smg").string(),
       "CG5's image holds no CRAMFS file system"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << Joined(c.args) << "\n" << r.err;
    json j;
    ASSERT_NO_THROW(j = json::parse(r.out)) << Joined(c.args) << "\n" << r.out;
    ASSERT_TRUE(j.contains("error")) << j;
    const json& e = j["error"];
    EXPECT_EQ(e["code"], c.code) << Joined(c.args);
    EXPECT_EQ(e["file"], c.file) << Joined(c.args);
    const std::string message = e["message"];
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << Joined(c.args) << "\n" << message;
    EXPECT_EQ(r.err, "corvane-cli: " + message + "\n");
  }

  // A damaged file: the report is the one document on stdout, and it says why.
  Bytes damaged = in.file;
  damaged[2000] ^= 0x55;
  WriteAll(in.dir / "damaged.sbf", damaged);
  CliResult r = RunCli({"info", "--json", (in.dir / "damaged.sbf").string()});
  EXPECT_EQ(r.exitCode, 1);
  const json report = json::parse(r.out);
  EXPECT_FALSE(report.contains("error"));
  EXPECT_EQ(report["sound"], false);
  // Without --json nothing but the data goes to stdout.
  CliResult text = RunCli({"info", missing});
  EXPECT_EQ(text.out, "");
}

// Each finding, warning or problem is an object of one shape, whichever verb made it,
// and the counts beside them count them.
void ExpectFindings(const json& j, const std::string& context) {
  ASSERT_TRUE(j["findings"].is_array()) << context;
  std::size_t errors = 0, warnings = 0;
  for (const json& f : j["findings"]) {
    ASSERT_EQ(f.size(), 4u) << context << f;
    EXPECT_TRUE(f["severity"] == "error" || f["severity"] == "warning") << context << f;
    EXPECT_TRUE(f["check"].is_string() && !f["check"].get<std::string>().empty()) << context << f;
    EXPECT_TRUE(f["offset"].is_null() || f["offset"].is_number_unsigned()) << context << f;
    EXPECT_TRUE(f["message"].is_string()) << context << f;
    (f["severity"] == "error" ? errors : warnings) += 1;
  }
  EXPECT_EQ(j["errorCount"], errors) << context;
  EXPECT_EQ(j["warningCount"], warnings) << context;
}

// split, info and ls speak of their input in the same words: its path as given, its
// size, findings of one shape; split and info give each row the same caption, numbers,
// addresses and file system.
TEST(CliJson, OneVocabularyAcrossVerbs) {
  Inputs in;
  const json split = json::parse(RunCli({"split", "--json", in.Sbf()}).out);
  const json info = json::parse(RunCli({"info", "--json", in.Sbf()}).out);
  const json ls = json::parse(RunCli({"ls", "--json", in.image.string()}).out);
  for (const auto& [j, verb, input] :
       {std::tuple{&split, "split", fs::path(in.Sbf())}, std::tuple{&info, "info", fs::path(in.Sbf())},
        std::tuple{&ls, "ls", in.image}}) {
    EXPECT_EQ((*j)["file"], input.string()) << verb;
    EXPECT_EQ((*j)["fileSize"], fs::file_size(input)) << verb;
    ExpectFindings(*j, verb);
  }
  // ls's problems are findings too: a damaged image gives an error with its place.
  Bytes image = ReadAll(in.image);
  image[image.size() - 1] ^= 0xFF;
  WriteAll(in.dir / "damaged.smg", image);
  CliResult damaged = RunCli({"ls", "--json", (in.dir / "damaged.smg").string()});
  EXPECT_EQ(damaged.exitCode, 1);
  const json bad = json::parse(damaged.out);
  ExpectFindings(bad, "damaged ls");
  EXPECT_EQ(bad["errorCount"], 1);
  EXPECT_EQ(bad["findings"][0]["check"], "crc");
  EXPECT_EQ(bad["sound"], false);
  ASSERT_EQ(split["rows"].size(), info["descriptors"].size());
  for (std::size_t i = 0; i < split["rows"].size(); ++i)
    for (const char* name : {"index", "caption", "cgNumber", "rdlNumber", "startAddr", "endAddr", "fileSystem"})
      EXPECT_EQ(split["rows"][i][name], info["descriptors"][i][name]) << i << " " << name;

  // split's warnings come with its JSON, in the shape of info's findings.
  const Bytes a = Pattern(300, 5), b = Pattern(400, 6);
  fs::create_directory(in.dir / "twice");  // beside the other file, it would move its SMG aside
  WriteAll(in.dir / "twice" / "twice.sbf", WellFormedSbf({Cg(5, 0x100000, 300), Cg(5, 0x100000, 400)}, {a, b}));
  CliResult r = RunCli({"split", "--json", (in.dir / "twice" / "twice.sbf").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json twice = json::parse(r.out);
  ExpectFindings(twice, "twice");
  ASSERT_EQ(twice["findings"].size(), 1u);
  EXPECT_EQ(twice["findings"][0]["severity"], "warning");
  EXPECT_EQ(twice["findings"][0]["check"], "image-name-taken");
  EXPECT_NE(twice["findings"][0]["message"].get<std::string>().find("CG5_0x00100000_2.smg"), std::string::npos);
  EXPECT_EQ(twice["rows"][1]["image"], (in.dir / "twice" / "SMG" / "CG5_0x00100000_2.smg").string());
}

// Paths are bytes and JSON text is UTF-8: in a path as given a byte that is not UTF-8
// shows as U+FFFD and a control character is escaped, so that each run prints one document
// that parses, whether it succeeds, finds damage or fails; its messages name the path
// escaped, one line each, and a finding's message is the line the text form prints.
TEST(CliJson, PathsThatAreNotUtf8OrHoldControlCharactersStayValid) {
  CORVANE_LINUX_ONLY("Windows takes no control characters in file names, nor bytes that are no UTF-8");
  Inputs in;
  const std::string odd = "caf\xE9\x01\nx";            // a Latin-1 e acute, SOH and a line break
  const std::string shown = "caf\xEF\xBF\xBD\x01\nx";  // as JSON gives it
  const std::string escaped = "caf\\xE9\\x01\\x0Ax";   // as messages give it
  fs::create_directory(in.dir / odd);
  fs::copy_file(in.Sbf(), in.dir / odd / "a.sbf");
  WriteAll(in.dir / odd / "cut.sbf", Bytes(in.file.begin(), in.file.end() - 100));
  const std::string given = (in.dir / odd).string(), inJson = (in.dir / shown).string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::pair<const char*, std::string>> fields;  // JSON pointer, text
  } const cases[] = {
      {{"split", "--json", given + "/a.sbf"},
       0,
       {{"/file", inJson + "/a.sbf"},
        {"/workingFolder", inJson + "/SMG"},
        {"/rows/0/image", inJson + "/SMG/RDL1_0x00020000.smg"}}},
      {{"split", "--json", given + "/cut.sbf"},
       1,
       {{"/file", inJson + "/cut.sbf"},
        {"/movedAside", inJson + "/SMG.1"},
        {"/findings/0/check", "moved-aside"},
        {"/findings/1/check", "cut-short"}}},
      {{"info", "--json", given + "/a.sbf"}, 0, {{"/file", inJson + "/a.sbf"}}},
      {{"info", "--json", given + "/cut.sbf"}, 1, {{"/file", inJson + "/cut.sbf"}, {"/findings/0/check", "cut-short"}}},
      {{"diff", "--json", given + "/a.sbf", in.Sbf()},
       0,
       {{"/files/0/file", inJson + "/a.sbf"}, {"/files/1/file", in.Sbf()}}},
      {{"diff", "--json", given + "/cut.sbf", given + "/a.sbf"},
       1,
       {{"/files/0/file", inJson + "/cut.sbf"},
        {"/files/1/file", inJson + "/a.sbf"},
        {"/files/0/findings/0/check", "cut-short"}}},
      {{"info", "--json", given + "/missing.sbf"},
       1,
       {{"/error/code", "file-not-found"}, {"/error/file", inJson + "/missing.sbf"}}},
  };
  for (const Case& c : cases) {
    const std::string context = c.args[0] + " " + c.args[2];
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << context << "\n" << r.err;
    json j;
    ASSERT_NO_THROW(j = json::parse(r.out)) << context << "\n" << r.out;
    for (const auto& [pointer, text] : c.fields)
      EXPECT_EQ(j.value(json::json_pointer(pointer), json()), text) << context << " " << pointer;
    // Nothing but the document's own line breaks is a control character.
    EXPECT_EQ(std::count_if(r.out.begin(), r.out.end(),
                            [](char ch) { return ch != '\n' && static_cast<unsigned char>(ch) < 0x20; }),
              0)
        << context;
    ExpectMessageLines(r.err, context);
    EXPECT_TRUE(r.err.empty() || r.err.find(escaped) != std::string::npos) << context << "\n" << r.err;
    EXPECT_EQ(r.err.find(odd), std::string::npos) << context << "\n" << r.err;
    if (c.args[0] == "split") {
      for (const json& f : j["findings"])
        EXPECT_NE(r.err.find("corvane-cli: " + f["message"].get<std::string>() + "\n"), std::string::npos)
            << context << "\n"
            << f["message"] << "\n"
            << r.err;
    }
  }
}

// --into names the folder to work in: SMG and rootCG<n> are made there and nothing beside
// the input, so that an input in a place that cannot be written can be split and extracted.
TEST(CliInto, SplitAndExtractWorkInTheFolderNamed) {
  CORVANE_LINUX_ONLY(test::kNoOtherUser);
  Inputs in;
  fs::create_directory(in.dir / "ro");
  fs::copy_file(in.Sbf(), in.dir / "ro" / "phone.sbf");
  fs::copy_file(in.image, in.dir / "ro" / "cg.smg");
  fs::create_directory(in.dir / "work");
  for (const fs::path& p : {in.dir.path(), in.dir / "work", in.dir / "ro" / "phone.sbf", in.dir / "ro" / "cg.smg"})
    fs::permissions(p, fs::perms::all);
  fs::permissions(in.dir / "ro", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const std::string ro = (in.dir / "ro").string(), work = (in.dir / "work").string();
  CliOptions asUser;
  asUser.unprivileged = true;

  // Beside the file it cannot, and the message names the folder.
  CliResult refused = RunCli({"split", ro + "/phone.sbf"}, asUser);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "corvane-cli: File access denied: " + ro + "/SMG\n");

  CliResult split = RunCli({"split", "--json", ro + "/phone.sbf", "--into", work}, asUser);
  ASSERT_EQ(split.exitCode, 0) << split.err;
  const json j = json::parse(split.out);
  EXPECT_EQ(j["workingFolder"], work + "/SMG");
  EXPECT_EQ(j["rows"][3]["image"], work + "/SMG/CG5_0x0010A000.smg");
  EXPECT_EQ(ReadAll(in.dir / "work" / "SMG" / "CG5_0x0010A000.smg"), in.cg5);

  CliResult extract = RunCli({"extract", "--into", work, ro + "/cg.smg", "34"}, asUser);
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(extract.out, work + "/rootCG34\n");
  EXPECT_EQ(ReadAll(in.dir / "work" / "rootCG34" / "etc" / "motd"), Bytes({'h', 'e', 'l', 'l', 'o', '\n'}));
  // Earlier work there goes aside, and the message names it where it is.
  CliResult again = RunCli({"extract", "--into", work, ro + "/cg.smg", "34"}, asUser);
  EXPECT_EQ(again.err, "corvane-cli: the earlier " + work + "/rootCG34 was kept as " + work + "/rootCG34.1\n");
  EXPECT_EQ(NamesIn(in.dir / "ro"), (std::vector<std::string>{"cg.smg", "phone.sbf"}));

  // Relative names are taken from the folder the run starts in, and the rows name whole paths.
  CliResult relative = RunCli({"split", "phone.sbf"}, RunningIn(in.dir.path()));
  ASSERT_EQ(relative.exitCode, 0) << relative.err;
  EXPECT_NE(relative.out.find("\t" + (in.dir / "SMG" / "CG5_0x0010A000.smg").string() + "\n"), std::string::npos)
      << relative.out;
  CliResult relativeInto = RunCli({"split", "ro/phone.sbf", "--into", "work"}, RunningIn(in.dir.path()));
  ASSERT_EQ(relativeInto.exitCode, 0) << relativeInto.err;
  EXPECT_NE(relativeInto.out.find("\t" + work + "/SMG/CG5_0x0010A000.smg\n"), std::string::npos) << relativeInto.out;
  CliResult relativeExtract = RunCli({"extract", "--into", "work", "ro/cg.smg", "34"}, RunningIn(in.dir.path()));
  EXPECT_EQ(relativeExtract.out, "work/rootCG34\n");

  // A folder that is not there is not made: a typing error leaves no stray folder.
  CliResult missing = RunCli({"split", in.Sbf(), "--into", (in.dir / "nowhere").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "corvane-cli: File not found: " + (in.dir / "nowhere").string() + "\n");
  EXPECT_FALSE(fs::exists(in.dir / "nowhere"));
  EXPECT_EQ(RunCli({"extract", in.image.string(), "34", "--into", ""}).exitCode, 2);
}

// build, pack, repack and extract --json say what they wrote in the words the verbs that
// read use: "written" and "writtenSize", rows as info lists them, each with the file its
// image came from (null for one read out of the input or packed by the run), and what
// they warned of as findings.
TEST(CliJson, VerbsThatWriteSayWhatTheyWrote) {
  Inputs in;
  const fs::path cg7 = in.dir / "CG7_0x00400100.smg";  // loads over CG34
  WriteAll(cg7, Pattern(300, 7));
  const std::string built = (in.dir / "built.sbf").string();
  CliResult b = RunCli({"build", "--json", built, in.image.string(), cg7.string()});
  ASSERT_EQ(b.exitCode, 0) << b.err;
  const json bj = json::parse(b.out);
  ExpectFindings(bj, "build");
  EXPECT_EQ(bj["written"], built);
  EXPECT_EQ(bj["writtenSize"], fs::file_size(built));
  EXPECT_EQ(bj["incomplete"], json::array());
  ASSERT_EQ(bj["rows"].size(), 2u) << bj;
  // In table order, not in the order given.
  EXPECT_EQ(bj["rows"][0]["caption"], "CG7");
  EXPECT_EQ(bj["rows"][0]["image"], cg7.string());
  EXPECT_EQ(bj["rows"][1]["caption"], "CG34");
  EXPECT_EQ(bj["rows"][1]["image"], in.image.string());
  ASSERT_EQ(bj["warningCount"], 1) << bj;
  EXPECT_EQ(bj["findings"][0]["check"], "overlapping-load-addresses");
  const json info = json::parse(RunCli({"info", "--json", built}).out);
  for (std::size_t i = 0; i < 2; ++i)
    for (const char* name : {"index", "caption", "cgNumber", "rdlNumber", "startAddr", "endAddr", "fileSystem"})
      EXPECT_EQ(bj["rows"][i][name], info["descriptors"][i][name]) << i << " " << name;

  for (bool like : {false, true}) {
    SCOPED_TRACE(like);
    const std::string packed = (in.dir / "packed.smg").string();
    std::vector<std::string> args = {"pack", "--json", in.tree.string(), packed};
    if (like) args.insert(args.end(), {"--like", in.image.string()});
    CliResult p = RunCli(args);
    ASSERT_EQ(p.exitCode, 0) << p.err;
    const json pj = json::parse(p.out);
    ExpectFindings(pj, "pack");
    EXPECT_EQ(pj["folder"], in.tree.string());
    EXPECT_EQ(pj["like"], like ? json(in.image.string()) : json(nullptr));
    EXPECT_EQ(pj["written"], packed);
    EXPECT_EQ(pj["writtenSize"], fs::file_size(packed));
    EXPECT_EQ(pj["oldImageSize"], like ? json(fs::file_size(in.image)) : json(nullptr));
    const json listed = json::parse(RunCli({"ls", "--json", packed}).out);
    EXPECT_EQ(pj["entryCount"], listed["entryCount"]);
    EXPECT_EQ(pj["pageCount"], listed["pageCount"]);
    // What was kept of --like's image: all of it here (etc/motd, one page, unchanged).
    EXPECT_EQ(pj["reusedFileCount"], like ? json(1) : json(nullptr));
    EXPECT_EQ(pj["compressedFileCount"], like ? json(0) : json(nullptr));
    EXPECT_EQ(pj["reusedPageCount"], like ? json(1) : json(nullptr));
    EXPECT_EQ(pj["grown"], like ? json::array() : json(nullptr));
  }

  const fs::path cg9 = in.dir / "CG9_0x00900000.smg";
  WriteAll(cg9, Pattern(100, 9));
  const std::string out = (in.dir / "out.sbf").string();
  CliResult r = RunCli({"repack", "--json", built, out, "--pack", "1=" + in.tree.string(), "--add", cg9.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json rj = json::parse(r.out);
  ExpectFindings(rj, "repack");
  EXPECT_EQ(rj["file"], built);
  EXPECT_EQ(rj["written"], out);
  EXPECT_EQ(rj["writtenSize"], fs::file_size(out));
  ASSERT_EQ(rj["rows"].size(), 3u) << rj;
  EXPECT_EQ(rj["rows"][0]["caption"], "CG7");
  EXPECT_EQ(rj["rows"][0]["image"], nullptr);  // read out of built.sbf
  EXPECT_EQ(rj["rows"][1]["caption"], "CG9");
  EXPECT_EQ(rj["rows"][1]["image"], cg9.string());
  EXPECT_EQ(rj["rows"][2]["caption"], "CG34");
  EXPECT_EQ(rj["rows"][2]["image"], nullptr);  // packed by the run, in a file that is gone
  ASSERT_EQ(rj["packed"].size(), 1u) << rj;
  EXPECT_EQ(rj["packed"][0]["caption"], "CG34");
  EXPECT_EQ(rj["packed"][0]["folder"], in.tree.string());
  EXPECT_EQ(rj["packed"][0]["imageSize"], fs::file_size(in.dir / "packed.smg"));
  EXPECT_EQ(rj["packed"][0]["oldImageSize"], fs::file_size(in.image));
  EXPECT_EQ(rj["packed"][0]["reusedFileCount"], 1);
  EXPECT_EQ(rj["packed"][0]["compressedFileCount"], 0);
  EXPECT_EQ(rj["packed"][0]["reusedPageCount"], 1);
  EXPECT_EQ(rj["packed"][0]["grown"], json::array());
  EXPECT_EQ(rj["rows"][2]["endAddr"], json::parse(RunCli({"info", "--json", out}).out)["descriptors"][2]["endAddr"]);
}

// "-" names no file for any verb: none reads or writes a stream, and a file named "-" made
// by mistake is awkward to get rid of. It is a usage error before anything is read; "./-"
// names such a file.
TEST(CliConventions, ADashIsNoFileName) {
  Inputs in;
  const std::string sbf = in.Sbf(), image = in.image.string(), tree = in.tree.string();
  const std::string out = (in.dir / "out.sbf").string();
  struct Case {
    std::vector<std::string> args;
    std::string what;
  } cases[] = {
      {{"split", "-"}, "split: SBF"},
      {{"split", sbf, "--into", "-"}, "split: --into"},
      {{"info", "-"}, "info: SBF"},
      {{"diff", sbf, "-"}, "diff: B"},
      {{"ls", "-"}, "ls: FILE"},
      {{"extract", "-", "34"}, "extract: FILE"},
      {{"extract", image, "--into", "-"}, "extract: --into"},
      {{"build", "-", image}, "build: OUT"},
      {{"build", out, image, "-"}, "build: IMAGE"},
      {{"pack", "-", "new.smg"}, "pack: FOLDER"},
      {{"pack", tree, "-"}, "pack: IMAGE"},
      {{"pack", tree, "new.smg", "--like", "-"}, "pack: --like"},
      {{"repack", "-", out}, "repack: SBF"},
      {{"repack", sbf, "-"}, "repack: OUT"},
      {{"repack", sbf, out, "--add", "-"}, "repack: --add"},
      {{"repack", sbf, out, "--replace", "1=-"}, "repack: --replace"},
      {{"repack", sbf, out, "--pack", "1=-"}, "repack: --pack"},
  };
  const std::vector<std::string> before = NamesIn(in.dir.path());
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, RunningIn(in.dir.path()));
    EXPECT_EQ(r.exitCode, 2) << Joined(c.args) << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("corvane-cli: " + c.what + ": \"-\" stands for no file here", 0), 0u)
        << Joined(c.args) << "\n"
        << r.err;
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
  }
  EXPECT_EQ(NamesIn(in.dir.path()), before);
  CliResult named = RunCli({"pack", tree, "./-"}, RunningIn(in.dir.path()));
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_TRUE(fs::is_regular_file(in.dir / "-"));
}

// Only the program's own options go before the verb; one of the verb's given there is
// named as such, with where it goes, instead of being called unknown.
TEST(CliConventions, AVerbsOptionBeforeTheVerbIsNamedAsSuch) {
  Inputs in;
  const std::string sbf = in.Sbf(), image = in.image.string(), tree = in.tree.string();
  struct Case {
    std::vector<std::string> args;
    std::string option, verb;
  } cases[] = {
      {{"--json", "info", sbf}, "--json", "info"},
      {{"-q", "--into", tree, "split", sbf}, "--into", "split"},
      {{"--threads=2", "extract", image}, "--threads", "extract"},
      {{"--best", "pack", tree, (in.dir / "new.smg").string()}, "--best", "pack"},
  };
  const std::vector<std::string> before = NamesIn(in.dir.path());
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, 2) << Joined(c.args);
    EXPECT_EQ(r.err, "corvane-cli: \"" + c.option + "\" is an option of the verb " + c.verb +
                         ": give it after the verb, as in corvane-cli " + c.verb + " " + c.option +
                         " ... (see corvane-cli " + c.verb + " --help)\n")
        << Joined(c.args);
  }
  EXPECT_EQ(NamesIn(in.dir.path()), before);
  // The program's own go before the verb or after it.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-q", "info", sbf}, {"--quiet", "ls", image}}) {
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << Joined(args) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// What is wrong with a command line is said in plain words, never in the option parser's
// ("1 required TEXT missing", "At Most 1 required but received 2").
TEST(CliMessages, CommandLineMistakesInPlainWords) {
  Inputs in;
  const std::string sbf = in.Sbf(), image = in.image.string(), out = (in.dir / "out.sbf").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"diff", sbf}, "diff: B is missing"},
      {{"build", out}, "build: IMAGE is missing"},
      {{"extract"}, "extract: FILE is missing"},
      {{"extract", image, "--threads"}, "extract: --threads needs a value: --threads N"},
      {{"split", sbf, "--into"}, "split: --into needs a value: --into DIR"},
      {{"repack", sbf, out, "--remove"}, "repack: --remove needs a value: --remove N"},
      {{"pack", in.tree.string(), "new.smg", "--name"}, "pack: --name needs a value: --name NAME"},
      {{"extract", image, "--threads", "1", "--threads", "2"}, "extract: --threads is given 2 times; give it once"},
      {{"split", sbf, "--into", "a", "--into", "b"}, "split: --into is given 2 times; give it once"},
      {{"extract", image, "34", "surplus"}, "extract: unexpected argument \"surplus\""},
      {{"split", sbf, "--json=abc"}, "split: --json takes no value: give --json alone"},
      {{"info", sbf, "--quiet=maybe"}, "info: --quiet takes no value: give --quiet alone"},
      {{"help", "bogus"},
       "help: unknown verb \"bogus\"; the verbs are build, diff, extract, help, info, ls, pack, "
       "repack, split"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, 2) << Joined(c.args);
    EXPECT_EQ(r.err, "corvane-cli: " + c.message + " (see corvane-cli " + c.args[0] + " --help)\n") << Joined(c.args);
  }
}

TEST(CliMessages, UnknownVerbsAndOptionsAreNamed) {
  Inputs in;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"bogus"}, "unknown verb \"bogus\"; the verbs are build, diff, extract, help, info, ls, pack, repack, split"},
      {{"-v"}, "unknown option \"-v\""},
      {{"--frobnicate", "info", in.Sbf()}, "info: unknown option \"--frobnicate\""},
      {{}, "no verb given; the verbs are build, diff, extract, help, info, ls, pack, repack, split"},
      {{"split", "-v", in.Sbf()}, "split: unknown option \"-v\""},
      {{"info", in.Sbf(), "surplus"}, "info: unexpected argument \"surplus\""},
      {{"info"}, "info: SBF is missing"},
      {{"bogus\x1b[2J"}, "unknown verb \"bogus\\x1B[2J\""},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, 2) << Joined(c.args);
    EXPECT_EQ(r.err.rfind("corvane-cli: " + c.message, 0), 0u) << Joined(c.args) << "\n" << r.err;
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A file that is not there is exit 1 for every verb, named as it was given (here
// relative to the folder the run starts in), in one line.
TEST(CliMessages, AMissingInputIsExitOneNamedAsGiven) {
  Inputs in;
  const std::string image = in.image.filename().string();
  struct Case {
    std::vector<std::string> args;
    std::string missing;
  } cases[] = {
      {{"split", "no.sbf"}, "no.sbf"},
      {{"split", "sub/no.sbf"}, "sub/no.sbf"},
      {{"info", "no.sbf"}, "no.sbf"},
      {{"ls", "no.smg"}, "no.smg"},
      {{"extract", "no.smg", "34"}, "no.smg"},
      {{"build", "out.sbf", "CG5_0x00100000.smg"}, "CG5_0x00100000.smg"},
      {{"repack", "no.sbf", "out.sbf"}, "no.sbf"},
      {{"repack", "phone.sbf", "out.sbf", "--add", "CG7_0x00700000.smg"}, "CG7_0x00700000.smg"},
      {{"repack", "phone.sbf", "out.sbf", "--replace", "1=gone.smg"}, "gone.smg"},
      {{"pack", "nodir", "out.smg"}, "nodir"},
      {{"pack", "tree", "out.smg", "--like", "gone.smg"}, "gone.smg"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, RunningIn(in.dir.path()));
    EXPECT_EQ(r.exitCode, 1) << Joined(c.args) << "\n" << r.err;
    EXPECT_EQ(r.err, "corvane-cli: File not found: " + c.missing + "\n") << Joined(c.args);
    EXPECT_FALSE(fs::exists(in.dir / "out.sbf") || fs::exists(in.dir / "out.smg")) << Joined(c.args);
  }
}

// A row number outside the table is a usage error that says which rows there are, at
// that moment of the edits, and nothing is written.
TEST(CliMessages, ARowOutsideTheTableSaysWhichRowsThereAre) {
  PhoneSbf f;
  const std::string out = (f.dir / "o.sbf").string();
  struct Case {
    std::vector<std::string> edits;
    std::string message;
  } cases[] = {
      {{"--remove", "9"}, "repack: --remove: there is no row 9: the rows are 0 to 3"},
      {{"--remove", "0", "--replace", "3=x.smg"}, "repack: --replace: there is no row 3: the rows are 0 to 2"},
      {{"--remove", "0", "--remove", "0", "--remove", "0", "--remove", "0", "--remove", "0"},
       "repack: --remove: there is no row 0: the table has no rows"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"repack", f.Sbf(), out};
    args.insert(args.end(), c.edits.begin(), c.edits.end());
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 2) << Joined(args);
    EXPECT_EQ(r.err.rfind("corvane-cli: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace corvane::test
