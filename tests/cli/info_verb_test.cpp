/*
 * Runs the command-line program and checks its exit code, stdout and stderr, chiefly for the info
 * verb and then for split's JSON and the global options. Most tests take a sound file that the
 * build verb has just made, read it back, damage bytes at known offsets where a fault is wanted,
 * write it again and run a verb on it. The text and JSON reports of one damaged file are compared
 * with each other, so the two forms cannot drift apart. Exit code 0 stands for a sound file, even
 * with warnings, 1 for an unsound or unreadable one, and 2 for wrong usage. Each test makes its
 * own scratch folder, so tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cli_runner.h"
#include "sbf_fixture.h"

namespace corvane::test {
namespace {

using nlohmann::json;

// Adds the bytes in 64 bits without wrapping; callers mask the result themselves where a field is
// narrower.
std::uint64_t Sum(const Bytes& b) {
  std::uint64_t s = 0;
  for (std::uint8_t v : b) s += v;
  return s;
}

// Matches only at the very start of a line, since rfind with position 0 cannot look further along;
// an empty result means no such line.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : Lines(text))
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// Counts direct entries only: a subfolder adds one, whatever it holds.
std::size_t Entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// A sound file made by the build verb from four images, and the same images on disk.
// Layout: RDL1 (64), CG0 + CG1 (256 + 256, one block), CG5 (5000): blocks at 898, 991
// and 1532, CG5's trailer at 6549, 6561 bytes in all.
struct Built {
  TempDir dir;
  Bytes rdl = Pattern(64, 4), cg0 = Pattern(256, 1), cg1 = Pattern(256, 2), cg5 = Pattern(5000, 3);
  // Members are initialised in the order they are declared, so dir has to stay above this line.
  std::string sbf = (dir / "phone.sbf").string();
  Built() {
    WriteAll(dir / "RDL1_0x00020000.smg", rdl);
    WriteAll(dir / "CG0_0x00000000.smg", cg0);
    // CG0 starts at 0 and is 256 (0x100) bytes long, so this address puts CG1 right behind it.
    // That is what lets the two share one block; another address or a different cg0 size would
    // shift the offsets the tests rely on.
    WriteAll(dir / "CG1_0x00000100.smg", cg1);
    WriteAll(dir / "CG5_0x0010A000.smg", cg5);
    // The images are passed out of order on purpose: the tests expect the descriptors as RDL1,
    // CG0, CG1, CG5 whatever the order of the arguments.
    CliResult r = RunCli({"build", sbf, (dir / "CG5_0x0010A000.smg").string(), (dir / "CG0_0x00000000.smg").string(),
                          (dir / "CG1_0x00000100.smg").string(), (dir / "RDL1_0x00020000.smg").string()});
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // build throws and ends the test before it works on a file that is not there.
    if (r.exitCode != 0) throw std::runtime_error("build failed: " + r.err);
  }
  Bytes Read() const { return ReadAll(sbf); }
  void Write(const Bytes& b) const { WriteAll(sbf, b); }
};

TEST(CliInfo, SoundFileTextReport) {
  Built b;
  CliResult r = RunCli({"info", b.sbf});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");  // no bar off a terminal, nothing to complain about
  const auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "sound: every check holds");
  EXPECT_NE(r.out.find("version    256  \"3.50\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("superFile  448  \"Multi-Interface Super File CSF\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("count     4 (byte 769: 0)"), std::string::npos) << r.out;
  // One line per descriptor and per block, each with its offset.
  const std::regex block(R"(^\s+2\s+1532\s+5000\s+0010A000\s+([0-9A-F]{8})\s+([0-9A-F]{8})\s+3$)");
  std::smatch m;
  bool found = false;
  for (const auto& l : lines)
    if (std::regex_match(l, m, block)) {
      found = true;
      // The expected sum is not spelled out in the pattern; the two captured columns, stored and
      // computed, only have to agree.
      EXPECT_EQ(m[1], m[2]);
    }
  EXPECT_TRUE(found) << r.out;
  EXPECT_TRUE(LinesStartingWith(r.out, "error:").empty());
  // Nothing written beside the file: no SMG folder, no temporary.
  EXPECT_EQ(Entries(b.dir.path()), 5u);
}

TEST(CliInfo, JsonShape) {
  Built b;
  CliResult r = RunCli({"info", b.sbf, "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["file"], b.sbf);
  EXPECT_EQ(j["fileSize"], 6561);
  EXPECT_EQ(j["headerTexts"]["product"], "Multi-Interface");
  EXPECT_EQ(j["headerTexts"]["version"], "3.50");
  EXPECT_EQ(j["headerTexts"]["format"], "2.00");
  // The date changes with each build, so only its type can be checked.
  EXPECT_TRUE(j["headerTexts"]["date"].is_string());
  EXPECT_EQ(j["headerFlag"], 2);
  EXPECT_EQ(j["descriptorCount"], 4);
  EXPECT_EQ(j["descriptorCountHigh"], 0);
  // In a sound file the blocks end exactly where the file does: 1532 + 29 + 5000 = 6561.
  EXPECT_EQ(j["endOfBlocks"], 6561);
  EXPECT_EQ(j["errorCount"], 0);
  EXPECT_EQ(j["warningCount"], 0);
  EXPECT_EQ(j["sound"], true);
  EXPECT_TRUE(j["findings"].is_array() && j["findings"].empty());

  ASSERT_EQ(j["descriptors"].size(), 4u);
  const json& cg5 = j["descriptors"][3];
  EXPECT_EQ(cg5["index"], 3);
  // The descriptor table starts at 770 with 32 bytes per entry, so entry 3 lies at 770 + 3 * 32 =
  // 866.
  EXPECT_EQ(cg5["offset"], 866);
  EXPECT_EQ(cg5["tag"], 0);
  EXPECT_EQ(cg5["cgNumber"], 5);
  EXPECT_EQ(cg5["rdlNumber"], 255);
  EXPECT_EQ(cg5["startAddr"], "0010A000");
  // The end address is inclusive: 5000 bytes are 0x1388, and 0x0010A000 + 0x1388 - 1 = 0x0010B387.
  EXPECT_EQ(cg5["endAddr"], "0010B387");
  EXPECT_EQ(cg5["caption"], "CG5");
  EXPECT_EQ(cg5["fileSystem"], "N/A");
  // The descriptor keeps only the low 16 bits of the byte sum; 5000 bytes can add up to 1275000,
  // far beyond 65535.
  EXPECT_EQ(cg5["storedChecksum"], Sum(b.cg5) & 0xFFFF);
  EXPECT_EQ(cg5["computedChecksum"], Sum(b.cg5) & 0xFFFF);
  EXPECT_EQ(cg5["blockIndex"], 2);
  EXPECT_TRUE(cg5["class"].is_number() && cg5["mode"].is_number());
  EXPECT_EQ(j["descriptors"][1]["imageHeader"].get<std::string>().size(), 32u);
  // Code group 0's descriptor carries its image's first 16 bytes.
  std::string head;
  // Two digits per byte, high half first, give the 32 upper-case digits that the size check above
  // expects.
  for (std::size_t i = 0; i < 16; ++i) {
    static const char* digits = "0123456789ABCDEF";
    head += digits[b.cg0[i] >> 4];
    head += digits[b.cg0[i] & 0xF];
  }
  EXPECT_EQ(j["descriptors"][1]["imageHeader"], head);

  ASSERT_EQ(j["blocks"].size(), 3u);
  const json& shared = j["blocks"][1];
  EXPECT_EQ(shared["offset"], 991);
  // One length covers both images, 256 + 256, and the block's address is that of code group 0, the
  // first of the two.
  EXPECT_EQ(shared["blockLength"], 512);
  EXPECT_EQ(shared["blockAddress"], "00000000");
  EXPECT_EQ(shared["descriptorIndexes"], json::array({1, 2}));
  // The block sum runs over both images and adds 5 from bytes outside them. Unlike a descriptor's
  // checksum it is not cut to 16 bits.
  EXPECT_EQ(shared["computedSum"], 3 + 2 + Sum(b.cg0) + Sum(b.cg1));
  EXPECT_EQ(shared["storedSum"], shared["computedSum"]);
  EXPECT_EQ(shared["prefixOk"], true);
  EXPECT_EQ(shared["suffixOk"], true);
}

// Exit codes, the one-line failures on stdout and the summary on stderr, in both forms.
TEST(CliInfo, DamagedFilesFailWithOneLinePerFinding) {
  struct Case {
    const char* name;
    // Changes the file's bytes in place and may also change its length. Offsets follow from the
    // layout: CG5's image fills 1549 to 6548, so byte 3000 is image data and upsets both the
    // descriptor's checksum and the block's sum. Byte 6549 + 11 = 6560 is the last of the trailer,
    // outside both sums. Descriptor 2 starts at 770 + 2 * 32 = 834, and its byte 4 is the low byte
    // of the start address, turning 0x100 into 0x101.
    std::function<void(Bytes&)> damage;
    int exitCode;
    std::vector<std::string> checks;  // in report order
    std::string firstLine;            // the first finding line of the text form
  } cases[] = {
      {"flipped image byte",
       [](Bytes& f) { f[3000] ^= 0x40; },
       1,
       {"checksum", "block-sum"},
       "error: checksum: descriptor 3 (CG5): Checksum "},
      {"wrong trailer",
       [](Bytes& f) { f[6549 + 11] = 0; },
       1,
       {"block-trailer-suffix"},
       "error: block-trailer-suffix: block 2 at offset 1532 (CG5): BlockTrailerSuffix is not 03 02 02 00 00 00 00 "
       "03"},
      {"cut short",
       [](Bytes& f) { f.resize(3000); },
       1,
       {"cut-short"},
       "error: cut-short: block 2 at offset 1532 (CG5) claims 5000 image bytes, up to offset 6561, but the file "
       "ends at 3000"},
      {"broken code group 0/1 pair",
       [](Bytes& f) { f[834 + 4] = 0x01; },
       1,
       {"code-group-pair"},
       "error: code-group-pair: descriptor 2 (CG1) starts at 00000101, not right behind code group 0 at 00000100"},
      {"trailing bytes",
       [](Bytes& f) { f.push_back(0); },
       1,
       {"trailing-bytes"},
       "error: trailing-bytes: 1 bytes behind the last block, from offset 6561"},
      {"byte 769 set",
       [](Bytes& f) { f[769] = 2; },
       0,
       {"count"},
       "warning: count: byte 769 is 2: the count field reads 516, more than 255 descriptors; readers take only "
       "byte 768 (4)"},
  };
  for (const Case& c : cases) {
    // A fresh file for each case keeps one case's damage out of the next.
    Built b;
    Bytes file = b.Read();
    c.damage(file);
    b.Write(file);

    CliResult text = RunCli({"info", b.sbf});
    EXPECT_EQ(text.exitCode, c.exitCode) << c.name << "\n" << text.out << text.err;
    std::vector<std::string> findings;
    for (const auto& l : Lines(text.out))
      if (l.rfind("error: ", 0) == 0 || l.rfind("warning: ", 0) == 0) findings.push_back(l);
    // Has to be fatal, because findings[0] is read next and would not exist in an empty list.
    ASSERT_EQ(findings.size(), c.checks.size()) << c.name << "\n" << text.out;
    // Compares only the start of the line, so a case may leave out the values that follow, as the
    // checksum case does.
    EXPECT_EQ(findings[0].rfind(c.firstLine, 0), 0u) << c.name << "\n" << findings[0];
    // The one case with exit code 0 has a warning only: the file still counts as sound, stderr
    // stays empty and the last line of the report gives the number of warnings.
    if (c.exitCode) {
      EXPECT_EQ(text.err,
                "corvane-cli: " + b.sbf + " is not sound: " + std::to_string(c.checks.size()) + " check(s) failed\n")
          << c.name;
      EXPECT_EQ(Lines(text.out).back().rfind("not sound: ", 0), 0u) << c.name;
    } else {
      EXPECT_EQ(text.err, "") << c.name;
      EXPECT_EQ(Lines(text.out).back(), "sound: every check holds, 1 warning(s)") << c.name;
    }

    CliResult js = RunCli({"info", "--json", b.sbf});
    EXPECT_EQ(js.exitCode, c.exitCode) << c.name;
    const json j = json::parse(js.out);
    // The same findings as the text form, field by field.
    std::vector<std::string> checks, lines;
    for (const auto& f : j["findings"]) {
      checks.push_back(f["check"]);
      // Rebuilds the text form's line from the JSON fields, so severity, check name and message
      // must match it character for character and in the same order.
      lines.push_back(f["severity"].get<std::string>() + ": " + f["check"].get<std::string>() + ": " +
                      f["message"].get<std::string>());
      EXPECT_TRUE(f["offset"].is_number_unsigned()) << c.name;
    }
    EXPECT_EQ(checks, c.checks) << c.name;
    EXPECT_EQ(lines, findings) << c.name;
    EXPECT_EQ(j["sound"], c.exitCode == 0) << c.name;
  }
}

TEST(CliInfo, HugeBlockLengthEndsQuickly) {
  Built b;
  Bytes file = b.Read();
  // Sets the four bytes of the first block's length field, at 9 to 12 within the block, to 0xFF,
  // which claims an image of 4294967295 bytes.
  std::fill(file.begin() + 898 + 9, file.begin() + 898 + 13, 0xFF);
  b.Write(file);
  CliResult r = RunCli({"info", "--json", b.sbf});
  EXPECT_EQ(r.exitCode, 1);
  const json j = json::parse(r.out);
  EXPECT_EQ(j["blocks"][0]["blockLength"], 0xFFFFFFFFu);
  // The sums are null rather than 0 because the claimed image runs past the end of the file and
  // cannot be summed. The walk over the blocks stops there, so descriptor 3 never gets a block.
  EXPECT_TRUE(j["blocks"][0]["computedSum"].is_null());
  EXPECT_TRUE(j["blocks"][0]["storedSum"].is_null());
  EXPECT_TRUE(j["descriptors"][3]["blockIndex"].is_null());
  // The end is computed in 64 bits: 927 + 4294967295 = 4294968222. In 32 bits it would wrap round
  // to 926 and look like an offset inside the file.
  EXPECT_EQ(j["endOfBlocks"], 898 + 29 + 0xFFFFFFFFull);
}

// The lines of the table that follows the line `title` up to the next empty line,
// each cut into its whitespace-separated fields; the first is the header.
std::vector<std::vector<std::string>> TableFields(const std::string& text, const std::string& title) {
  std::vector<std::vector<std::string>> rows;
  bool in = false;
  for (const auto& line : Lines(text)) {
    if (!in) {
      in = line == title;
      // Skips the title line as well, so the header is the first row kept. A title that never
      // appears gives an empty result.
      continue;
    }
    if (line.empty()) break;
    std::istringstream fields(line);
    rows.emplace_back(std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>());
  }
  return rows;
}

// Most real files have blocks at offsets of eight digits and more; each column is as
// wide as its widest value, so none runs into the next.
TEST(CliInfo, ColumnsStayApartForLargeOffsetsAndManyRows) {
  TempDir dir;
  // Ten million is the smallest size with eight digits, and it pushes every later block to an
  // offset of eight digits. Twelve more code groups make 13 rows, so the index column grows to two
  // digits too.
  std::vector<DescriptorFields> d = {Cg(5, 0x01000000, 10000000)};
  std::vector<Bytes> images = {Bytes(10000000, 0)};
  for (std::uint8_t cg = 10; cg < 22; ++cg) {
    d.push_back(Cg(cg, 0x02000000u + cg * 0x1000u, 16));
    images.push_back(Pattern(16, cg));
  }
  WriteAll(dir / "big.sbf", WellFormedSbf(d, images));
  CliResult r = RunCli({"info", (dir / "big.sbf").string()});
  const auto blocks = TableFields(r.out, "blocks");
  ASSERT_EQ(blocks.size(), 14u) << r.out;
  EXPECT_EQ(blocks[0], (std::vector<std::string>{"#", "offset", "BlockLength", "BlockAddress", "BlockSum", "computed",
                                                 "descriptors"}));
  // The first block follows the table at 770 + 32 * 13 = 1186, and each later one lies 29 bytes
  // plus the image's size further on, so the second is at 1186 + 29 + 10000000 = 10001215.
  std::uint64_t at = 770 + 32 * d.size();
  for (std::size_t i = 0; i < d.size(); ++i) {
    const auto& row = blocks[i + 1];
    ASSERT_EQ(row.size(), 7u) << r.out;
    EXPECT_EQ(row[0], std::to_string(i));
    EXPECT_EQ(row[1], std::to_string(at));
    EXPECT_EQ(row[2], std::to_string(images[i].size()));
    // No two images share a block here, so block and descriptor numbers are the same.
    EXPECT_EQ(row[6], std::to_string(i));
    at += 29 + images[i].size();
  }
  const auto descriptors = TableFields(r.out, "descriptors");
  ASSERT_EQ(descriptors.size(), 14u) << r.out;
  for (const auto& row : descriptors) EXPECT_EQ(row.size(), 13u) << r.out;
  // Numbers are right-aligned under their headers.
  const auto lines = Lines(r.out);
  // Stepping past the found line is valid only because the row count asserted above proves that
  // the "blocks" line exists.
  const auto header = std::find(lines.begin(), lines.end(), "blocks") + 1;
  const std::size_t offsetEnd = header->find("offset") + 6;
  // Covers the 13 rows under the header. In each, the last digit of the offset must stand in the
  // same column as the last letter of "offset".
  for (auto line = header + 1; line != header + 14; ++line)
    EXPECT_EQ(line->find_last_of("0123456789", offsetEnd - 1), offsetEnd - 1) << *line;
}

TEST(CliInfo, UnreadableFilesAndUsage) {
  TempDir dir;
  // A folder with an SBF name exists but cannot be read as a file, which must give another message
  // than a missing one.
  std::filesystem::create_directory(dir / "folder.sbf");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"info", (dir / "missing.sbf").string()}, 1, "corvane-cli: File not found: "},
      {{"info", "--json", (dir / "missing.sbf").string()}, 1, "corvane-cli: File not found: "},
      {{"info", (dir / "folder.sbf").string()}, 1, "corvane-cli: File access denied: "},
      {{"info"}, 2, "info: SBF is missing"},
  };
  for (const auto& c : cases) {
    CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // With --json the failure is a JSON object on stdout as well.
    const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
    // Without --json, stdout must stay empty on failure, so a script reading it never takes an
    // error for a report.
    EXPECT_EQ(r.out.empty(), !json) << c.args.back();
  }
}

TEST(CliSplit, JsonShape) {
  Built b;
  CliResult r = RunCli({"split", "--json", b.sbf});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json j = json::parse(r.out);
  const std::string smg = (b.dir / "SMG").string();
  EXPECT_EQ(j["file"], b.sbf);
  EXPECT_EQ(j["workingFolder"], smg);
  EXPECT_EQ(j["fileSize"], 6561);
  EXPECT_EQ(j["claimedSize"], 6561);
  EXPECT_EQ(j["cutShort"], false);
  ASSERT_EQ(j["rows"].size(), 4u);
  const json want = json::parse(R"({"index": 3, "caption": "CG5", "cgNumber": 5, "rdlNumber": 255,
      "startAddr": "0010A000", "endAddr": "0010B387", "fileSystem": "N/A"})");
  json row = j["rows"][3];
  EXPECT_EQ(row["image"], (b.dir / "SMG" / "CG5_0x0010A000.smg").string());
  // The image path depends on the scratch folder, so it is checked by itself and taken out. The
  // rest is compared as a whole, which makes an added or missing key fail too.
  row.erase("image");
  EXPECT_EQ(row, want);
  EXPECT_EQ(j["rows"][0]["caption"], "RDL1");
  EXPECT_EQ(j["rows"][0]["rdlNumber"], 1);
  EXPECT_EQ(j["findings"], json::array());
  EXPECT_EQ(j["errorCount"], 0);
  EXPECT_EQ(j["warningCount"], 0);
  EXPECT_EQ(ReadAll(b.dir / "SMG" / "CG5_0x0010A000.smg"), b.cg5);
}

TEST(CliSplit, JsonOfACutShortFileStillComesOut) {
  Built b;
  Bytes file = b.Read();
  // The cut falls inside CG5's image, well behind the descriptor table that ends at 898, which is
  // why all four rows can still be listed below.
  file.resize(3000);
  b.Write(file);
  CliResult r = RunCli({"split", b.sbf, "--json"});
  EXPECT_EQ(r.exitCode, 1);
  const json j = json::parse(r.out);
  EXPECT_EQ(j["cutShort"], true);
  EXPECT_EQ(j["fileSize"], 3000);
  EXPECT_EQ(j["claimedSize"], 6561);
  EXPECT_EQ(j["rows"].size(), 4u);
  ASSERT_EQ(j["findings"].size(), 1u);
  const json& cut = j["findings"][0];
  EXPECT_EQ(cut["severity"], "error");
  EXPECT_EQ(cut["check"], "cut-short");
  // The finding points at the place where the data stops, not at the start of the block that was
  // cut.
  EXPECT_EQ(cut["offset"], 3000);
  EXPECT_EQ(j["errorCount"], 1);
  EXPECT_NE(cut["message"].get<std::string>().find("is cut short: its blocks need 6561 bytes but it holds 3000"),
            std::string::npos)
      << cut;
  EXPECT_NE(r.err.find("is cut short"), std::string::npos) << r.err;
}

TEST(CliGlobal, QuietAndVersionAnywhere) {
  Built b;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--quiet", "info", b.sbf}, {"info", b.sbf, "--quiet"}, {"-q", "split", b.sbf}, {"split", b.sbf, "-q"}}) {
    // The two split runs use the same file, so the second meets the SMG folder of the first. It is
    // unedited and stays in place; had it been moved aside, a message would appear on stderr even
    // with the quiet option.
    CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << args[1] << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.out.empty());
  }
  CliResult v = RunCli({"--version"});
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_TRUE(std::regex_match(v.out, std::regex(R"(corvane-cli \d+\.\d+\.\d+\n)"))) << v.out;
  CliResult h = RunCli({"--help"});
  EXPECT_NE(h.out.find("info"), std::string::npos);
  CliResult extra = RunCli({"info", b.sbf, "surplus"});
  // A surplus argument is a usage error, not something to ignore, although the file before it is
  // sound.
  EXPECT_EQ(extra.exitCode, 2) << extra.err;
}

}  // namespace
}  // namespace corvane::test
