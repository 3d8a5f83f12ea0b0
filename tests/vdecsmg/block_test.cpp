// Blocks: damaged, cut short, overlong, empty, oddly placed; each file checked byte for byte.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Head(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

TEST(Blocks, OddBlocksYieldWhatTheyInflateTo) {
  const Bytes page = Pattern(4096, 21);
  const Bytes stored = ZlibStream(page, 0);  // 2 bytes of header, 5 of stored-block header, then the page

  struct Case {
    CramfsNode node;
    Bytes expected;
  };
  std::vector<Case> cases;
  cases.push_back({RawFile("cut short", 4096, {Head(stored, 2000)}), Head(page, 2000 - 7)});
  cases.push_back({RawFile("more than a page", 4096, {ZlibStream(Pattern(6000, 22))}), Head(Pattern(6000, 22), 4096)});
  cases.push_back({RawFile("bytes after the stream", 3, {Join(ZlibStream(Text("abc")), Pattern(100, 23))}), Text("abc")});
  cases.push_back({RawFile("empty middle block", 3 * 4096, {ZlibStream(page), {}, ZlibStream(Text("end"))}),
                   Join(page, Text("end"))});
  // 1.5 MB of stored bytes for one page: longer than any buffer of the extractor.
  cases.push_back({RawFile("long block", 4100, {PaddedZlibStream(page, 300000), ZlibStream(Text("tail"))}),
                   Join(page, Text("tail"))});
  CramfsNode backwards = RawFile("pointer behind its start", 2 * 4096, {ZlibStream(page), ZlibStream(page)});
  backwards.patchPointers = [](std::vector<std::uint32_t>& p) { p[1] = 8; };
  cases.push_back({backwards, page});
  CramfsNode tableGone = RegularFile("pointers past the end", Pattern(5000, 24));
  tableGone.offset = 0x3FFFFFC;
  cases.push_back({tableGone, {}});
  cases.push_back({RegularFile("size 0", {}), {}});
  // Last in the image: its stored bytes are read up to the image's end.
  CramfsNode farEnd = RawFile("pointer past the end", 4096, {ZlibStream(page)});
  farEnd.patchPointers = [](std::vector<std::uint32_t>& p) { p[0] = 0xFFFFFFF0; };
  cases.push_back({farEnd, page});

  std::vector<CramfsNode> children;
  for (const auto& c : cases) children.push_back(c.node);
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", children)));

  Reports reports = ExtractRecording(dir / "cg.smg", 8);

  for (const auto& c : cases) EXPECT_EQ(ReadAll(dir / "rootCG8" / c.node.name), c.expected) << c.node.name;
  EXPECT_TRUE(reports.warnings.empty());
}

TEST(Blocks, DamagedStreamEndsTheExtractionNamingImageAndFile) {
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
    TempDir dir;
    Bytes second = ZlibStream(Text("second page"));
    c.damage(second);
    std::uint32_t damagedAt = 0;
    CramfsNode broken = RawFile("broken", 4096 + 11, {ZlibStream(page), second});
    broken.patchPointers = [&](std::vector<std::uint32_t>& p) { damagedAt = p[0]; };
    WriteAll(dir / "cg.smg", BuildCramfs(Dir("", {RegularFile("first", Text("fine")), broken,
                                                  RegularFile("never", Text("not reached"))})));
    std::size_t descriptors = OpenDescriptorCount();

    try {
      ExtractRecording(dir / "cg.smg", 9);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const vdecsmg::CramfsDataError& e) {
      EXPECT_EQ(std::string(e.what()), "Damaged compressed data in " + (dir / "cg.smg").string() + " at offset " +
                                           std::to_string(damagedAt) + " (" + c.reason + ") while writing " +
                                           (dir / "rootCG9" / "broken").string())
          << c.what;
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << c.what;
    EXPECT_EQ(ReadAll(dir / "rootCG9" / "first"), Text("fine")) << c.what;
    EXPECT_EQ(ReadAll(dir / "rootCG9" / "broken"), page) << c.what;  // the blocks appended so far stay
    EXPECT_FALSE(fs::exists(dir / "rootCG9" / "never")) << c.what;
  }
}

}  // namespace
}  // namespace corvane::test
