// Blocks: damaged, cut short, overlong, empty, oddly placed; each file checked byte for byte.

#include <gtest/gtest.h>

#include <span>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "support/host.h"
#include "vdecsmg/block_inflater.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class Blocks : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(Blocks);

namespace fs = std::filesystem;

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

// Each page holds its share of the file (4096 bytes, the last one what is left): a page
// that inflates to less is padded with zeros, as the Linux kernel reads it, and the file
// is named as incomplete; a file ends with a page that runs past the end of the image.
TEST_P(Blocks, EachPageGivesItsShareAndAFileThatIsNotWholeIsNamed) {
  const Bytes page = Pattern(4096, 21);
  const Bytes stored = ZlibStream(page, 0);  // 2 bytes of header, 5 of stored-block header, then the page

  struct Case {
    CramfsNode node;
    Bytes expected;
    std::string incomplete;  // the reason it is named for; empty: whole
  };
  std::vector<Case> cases;
  cases.push_back({RawFile("cut short", 4096, {Head(stored, 2000)}), Join(Head(page, 1993), Zeros(4096 - 1993)),
                   "page 1 inflates to 1993 bytes instead of 4096; the rest of it is written as zeros"});
  // A page in the middle of a file that inflates to less: the pages behind it keep their place.
  cases.push_back({RawFile("short middle page", 2 * 4096, {ZlibStream(Pattern(100, 26)), ZlibStream(page)}),
                   Join(Join(Pattern(100, 26), Zeros(4096 - 100)), page),
                   "page 1 inflates to 100 bytes instead of 4096; the rest of it is written as zeros"});
  cases.push_back({RawFile("last page too long", 10, {ZlibStream(Text("0123456789abc"))}), Text("0123456789"),
                   "page 1 inflates to 13 bytes instead of 10; the bytes over are left out"});
  cases.push_back(
      {RawFile("more than a page", 4096, {ZlibStream(Pattern(6000, 22))}), Head(Pattern(6000, 22), 4096), ""});
  cases.push_back(
      {RawFile("bytes after the stream", 3, {Join(ZlibStream(Text("abc")), Pattern(100, 23))}), Text("abc"), ""});
  // The image has no holes flag: a page stored in 0 bytes is a page of zeros all the same.
  cases.push_back({RawFile("empty middle block", 3 * 4096, {ZlibStream(page), {}, ZlibStream(Text("end"))}),
                   Join(Join(page, Zeros(4096)), Join(Text("end"), Zeros(4096 - 3))),
                   "page 3 inflates to 3 bytes instead of 4096; the rest of it is written as zeros"});
  // Stored in exactly 8192 bytes: the longest a page may take.
  cases.push_back(
      {RawFile("long block", 4100, {PaddedZlibStream(page, (8192 - 4096 - 11) / 5), ZlibStream(Text("tail"))}),
       Join(page, Text("tail")), ""});
  CramfsNode backwards = RawFile("pointer behind its start", 2 * 4096, {ZlibStream(page), ZlibStream(page)});
  backwards.patchPointers = [](std::vector<std::uint32_t>& p) { p[1] = 8; };
  // The Linux kernel cannot read such a page: the file ends before it.
  cases.push_back(
      {backwards, page, "page 2's pointer lies before the page's start; 4096 of its 8192 bytes are written"});
  CramfsNode tableGone = RegularFile("pointers past the end", Pattern(5000, 24));
  tableGone.offset = 0x3FFFFFC;
  cases.push_back(
      {tableGone, {}, "its data runs past the end of the image at page 1; 0 of its 5000 bytes are written"});
  cases.push_back({RegularFile("size 0", {}), {}, ""});
  // Last in the image: what is there of its stored bytes is inflated, and the file ends.
  CramfsNode farEnd = RawFile("pointer past the end", 2 * 4096, {ZlibStream(page), ZlibStream(page)});
  farEnd.patchPointers = [](std::vector<std::uint32_t>& p) { p[1] += 100; };
  cases.push_back({farEnd, Join(page, page),
                   "its data runs past the end of the image at page 2; 8192 of its 8192 bytes are written"});

  std::vector<CramfsNode> children;
  for (const auto& c : cases) children.push_back(c.node);
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", children)));

  Reports reports = Extract(dir / "cg.smg", 8);

  std::vector<std::pair<std::string, std::string>> incomplete;
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(dir / "rootCG8" / c.node.name), c.expected) << c.node.name;
    if (!c.incomplete.empty()) incomplete.emplace_back((dir / "rootCG8" / c.node.name).string(), c.incomplete);
  }
  EXPECT_EQ(reports.incomplete, incomplete);
  EXPECT_EQ(reports.incompleteCount, incomplete.size());
  EXPECT_TRUE(reports.warnings.empty());
}

// mkfs.cramfs -z stores a page of zeros in 0 bytes and sets the holes flag; a hole is a
// page of zeros wherever it lies in the file, and, as the Linux kernel reads it, also in an
// image without the flag: no warning, nothing incomplete.
TEST_P(Blocks, HolesAreZerosWithOrWithoutTheFlag) {
  CORVANE_LINUX_ONLY(test::kNoModes);
  const Bytes page = Pattern(4096, 27);
  CramfsNode holes = RawFile("holes", 4 * 4096 + 10, {{}, ZlibStream(page), {}, {}, ZlibStream(Text("0123456789"))});
  // Holes at the end, the last one short: the file still has its size.
  CramfsNode allHoles = RawFile("all holes", 2 * 4096 + 100, {{}, {}, {}});
  // 16 MiB of holes: one run, left as a hole on disk.
  CramfsNode huge = RawFile("16 MiB of holes", 0xFFFFFF, std::vector<Bytes>(4096));
  const Bytes expectedHoles = Join(Join(Join(Zeros(4096), page), Zeros(2 * 4096)), Text("0123456789"));
  for (bool flagged : {true, false}) {
    TempDir dir;
    Bytes image = BuildCramfs(Dir("", {holes, allHoles, huge}));
    WriteAll(dir / "cg.smg", flagged ? WithFlags(image, 0x100) : image);
    Reports reports = Extract(dir / "cg.smg", 2);
    EXPECT_EQ(ReadAll(dir / "rootCG2" / "holes"), expectedHoles) << flagged;
    EXPECT_EQ(ReadAll(dir / "rootCG2" / "all holes"), Zeros(2 * 4096 + 100)) << flagged;
    EXPECT_EQ(fs::file_size(dir / "rootCG2" / "16 MiB of holes"), 0xFFFFFFu) << flagged;
#ifndef _WIN32  // Windows keeps holes only in a file marked sparse
    EXPECT_LT(StatOf(dir / "rootCG2" / "16 MiB of holes").blocks * 512, 1u << 20) << flagged;  // not written out
#endif
    EXPECT_TRUE(reports.incomplete.empty()) << flagged;
    EXPECT_EQ(reports.incompleteCount, 0u) << flagged;
    EXPECT_TRUE(reports.warnings.empty()) << flagged;
  }
}

// A page that does not inflate is its share of zeros: what zlib gives before the damage
// cannot be trusted. The file is named once, with its first damaged page and why; every
// other entry is still written and every folder gets its mode.
TEST_P(Blocks, ADamagedPageIsItsShareOfZerosAndEverythingElseIsWritten) {
  const Bytes page = Pattern(4096, 31);
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* reason;
  } cases[] = {
      {"bad header", [](Bytes& b) { b[0] = 0x00; }, "incorrect header check"},
      {"bad deflate data", [](Bytes& b) { b[2] = 0x07; }, "invalid block type"},
      {"bad Adler-32", [](Bytes& b) { b.back() ^= 0x5A; }, "incorrect data check"},
      {"preset dictionary", [](Bytes& b) { b[1] = 0xBB; }, "the stream asks for a preset dictionary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes bad = ZlibStream(Text("second page"));
    c.damage(bad);
    std::uint32_t damagedAt = 0, firstAt = 0;
    CramfsNode broken = RawFile("broken", 4096 + 11, {ZlibStream(page), bad});
    broken.patchPointers = [&](std::vector<std::uint32_t>& p) { damagedAt = p[0]; };
    // Three pages, the first and the last damaged: named by the first.
    CramfsNode twice = RawFile("twice", 3 * 4096, {bad, ZlibStream(page), bad});
    twice.patchPointers = [&](std::vector<std::uint32_t>& p) {
      firstAt = p[0] - static_cast<std::uint32_t>(bad.size());
    };
    CramfsNode sealed = Dir("sealed", {broken, RegularFile("beside", Text("beside"))});
    sealed.mode = 0555;
    WriteAll(
        dir / "cg.smg",
        BuildCramfs(Dir("", {RegularFile("first", Text("fine")), sealed, twice, RegularFile("after", Text("after"))})));
    const std::size_t descriptors = OpenDescriptorCount();

    Reports reports = Extract(dir / "cg.smg", 9);

    const fs::path root = dir / "rootCG9";
    EXPECT_EQ(ReadAll(root / "sealed" / "broken"), Join(page, Zeros(11)));
    EXPECT_EQ(ReadAll(root / "twice"), Join(Join(Zeros(4096), page), Zeros(4096)));
    EXPECT_EQ(reports.damaged,
              (std::vector<std::pair<std::string, std::string>>{
                  {(root / "sealed" / "broken").string(),
                   "page 2: " + std::string(c.reason) + " (stored at offset " + std::to_string(damagedAt) + ")"},
                  {(root / "twice").string(), "page 1: " + std::string(c.reason) + " (stored at offset " +
                                                  std::to_string(firstAt) + ") and 1 more"},
              }));
    EXPECT_TRUE(reports.incomplete.empty());
    EXPECT_EQ(reports.incompleteCount, 2u);
    EXPECT_EQ(ReadAll(root / "first"), Text("fine"));
    EXPECT_EQ(ReadAll(root / "sealed" / "beside"), Text("beside"));
    EXPECT_EQ(ReadAll(root / "after"), Text("after"));
    if (kHostKeepsModes) {
      EXPECT_EQ(fs::status(root / "sealed").permissions() & fs::perms::all, fs::perms(0555));
    }
    EXPECT_EQ(reports.progress.back(), 100);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
}

TEST_P(Blocks, PageStoredInMoreThan8192BytesIsDamage) {
  // Valid zlib streams of one page behind many empty stored deflate blocks: no page takes
  // so many, and none is read to find that out. The last case is 20,000 entries that all
  // point at one page stored in 4 MB: read and inflated once per entry, that cost minutes.
  const Bytes page = Pattern(4096, 25);
  struct Case {
    const char* what;
    std::size_t emptyBlocks;
    std::size_t sharers;  // further entries of one byte pointing at the same stored page
  } cases[] = {{"one deflate block over", 818, 0}, {"4 MB", 800000, 0}, {"4 MB, 20000 entries", 800000, 19999}};
#ifdef _WIN32
  // wine makes files so slowly that the 20,000 entries would take minutes: Linux runs that case.
  const std::span<const Case> run(cases, 2);
#else
  const std::span<const Case> run(cases);
#endif
  for (const auto& c : run) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<CramfsNode> files{RawFile("00000", 4096, {PaddedZlibStream(page, c.emptyBlocks)})};
    // Five-byte names: the root's list is 20 bytes per entry, the first file's data right behind it.
    const auto dataOffset = static_cast<std::uint32_t>(76 + 20 * (c.sharers + 1));
    for (std::size_t i = 1; i <= c.sharers; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "%05zu", i);
      CramfsNode sharer = RawFile(name, 1, {});
      sharer.offset = dataOffset;
      files.push_back(sharer);
    }
    WriteAll(dir / "cg.smg", BuildCramfs(Dir("", files)));
    const std::size_t stored = 2 + 5 * c.emptyBlocks + 5 + 4096 + 4;

    Reports reports = Extract(dir / "cg.smg", 7);

    const std::string why = "page 1: stored in " + std::to_string(stored) +
                            " bytes, more than 8192 (stored at offset " + std::to_string(dataOffset + 4) + ")";
    ASSERT_EQ(reports.damaged.size(), c.sharers + 1);
    EXPECT_EQ(reports.damaged.front(), std::make_pair((dir / "rootCG7" / "00000").string(), why));
    EXPECT_EQ(reports.damaged.back().second, why);
    EXPECT_EQ(reports.incompleteCount, c.sharers + 1);
    EXPECT_EQ(ReadAll(dir / "rootCG7" / "00000"), Zeros(4096));
    if (c.sharers > 0) {
      EXPECT_EQ(ReadAll(dir / "rootCG7" / "19999"), Zeros(1));
    }
  }
}

struct Inflated {
  Bytes bytes;
  std::string damage;
  bool operator==(const Inflated&) const = default;
};

Inflated InflateWith(vdecsmg::InflateEngine engine, const Bytes& stored) {
  vdecsmg::BlockInflater inflater(engine);
  Bytes page(4096);
  vdecsmg::BlockInflater::Result r = inflater.Inflate(stored, page.data());
  page.resize(r.delivered);
  return {page, r.damage};
}

TEST(BlockInflater, LibdeflateGivesWhatZlibGivesForEveryStreamZlibTakes) {
  const Bytes text = [] {
    std::string s;
    for (int i = 0; s.size() < 4096; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of a text\n";
    return Text(s.substr(0, 4096));
  }();
  std::vector<std::pair<std::string, Bytes>> streams;
  for (int level : {0, 1, 9}) streams.emplace_back("level " + std::to_string(level), ZlibStream(text, level));
  streams.emplace_back("one byte", ZlibStream(Text("x")));
  streams.emplace_back("more than a page", ZlibStream(Pattern(6000, 3)));
  streams.emplace_back("bytes after the stream", Join(ZlibStream(text), Pattern(50, 4)));
  streams.emplace_back("empty", Bytes{});
  const Bytes whole = ZlibStream(text);
  for (std::size_t cut :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, whole.size() / 2, whole.size() - 4, whole.size() - 1})
    streams.emplace_back("cut to " + std::to_string(cut), Head(whole, cut));
  Bytes badSum = whole, badHeader = whole, badData = whole, dictionary = whole;
  badSum.back() ^= 1;
  badHeader[0] = 0x79;
  badData[2] = 0x07;
  dictionary[1] = 0xBB;
  streams.emplace_back("bad Adler-32", badSum);
  streams.emplace_back("bad header", badHeader);
  streams.emplace_back("bad deflate data", badData);
  streams.emplace_back("preset dictionary", dictionary);
  for (const auto& [what, stored] : streams)
    EXPECT_EQ(InflateWith(vdecsmg::InflateEngine::Libdeflate, stored),
              InflateWith(vdecsmg::InflateEngine::Zlib, stored))
        << what;
  EXPECT_EQ(InflateWith(vdecsmg::InflateEngine::Libdeflate, whole).bytes, text);
}

TEST(BlockInflater, CodesOnlyZlibRefusesAreReadByLibdeflate) {
  // Deflate data whose code lengths repeat past their end (found by fuzz/inflate_fuzzer),
  // behind a zlib header and with the Adler-32 of what libdeflate reads in it.
  Bytes stored = {0x78, 0x01, 0x8D, 0x97, 0x3B, 0x6A, 0x03, 0x41, 0x10, 0x05, 0x73, 0x9F, 0x62, 0x8E, 0x30, 0xFD,
                  0xEF, 0x3E, 0x8E, 0x82, 0x35, 0x36, 0xC8, 0x96, 0x90, 0x36, 0xF0, 0xF1, 0x8D, 0x33, 0x67, 0xA5,
                  0xAC, 0x61, 0xA0, 0x18, 0xAA, 0x78, 0xD7, 0xCF, 0xEF, 0x63, 0xED, 0x75, 0x7B, 0x5F, 0xCF, 0xDB,
                  0xD7, 0xB1, 0xCE, 0xE3, 0xE7, 0x5C, 0xE7, 0xC3, 0xE5, 0x5C, 0xBF, 0x66, 0xC6, 0x08, 0x07};
  EXPECT_EQ(InflateWith(vdecsmg::InflateEngine::Zlib, stored), (Inflated{{}, "invalid bit length repeat"}));
  EXPECT_EQ(InflateWith(vdecsmg::InflateEngine::Libdeflate, stored), (Inflated{Text("6ne 0 of some text tr41t "), ""}));
}

}  // namespace
}  // namespace corvane::test
