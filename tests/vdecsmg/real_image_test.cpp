// Images built by mkfs.cramfs from trees made here must extract to those trees.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/file.h"
#include "support/host.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class RealImage : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(RealImage);

namespace fs = std::filesystem;

Bytes Repeated(const std::string& line, std::size_t n) {
  Bytes out;
  while (out.size() < n) out.insert(out.end(), line.begin(), line.end());
  out.resize(n);
  return out;
}

// Every kind of entry and the sizes around page boundaries. Returns false when the
// character device could not be made (not root).
bool MakeSourceTree(const fs::path& src) {
  fs::create_directories(src / "nested" / "deeper" / "deepest");
  fs::create_directories(src / "nested" / "empty inside");
  fs::create_directories(src / "empty");
  WriteAll(src / "empty file", {});
  WriteAll(src / "nested" / "p4095", Pattern(4095, 1));
  WriteAll(src / "nested" / "p4096", Pattern(4096, 2));
  WriteAll(src / "nested" / "deeper" / "p4097", Pattern(4097, 3));
  WriteAll(src / "nested" / "deeper" / "deepest" / "random 100k", Pattern(100000, 4));
  WriteAll(src / "text 100k", Repeated("compressible line of text, again and again\n", 102400));
  WriteAll(src / std::string(252, 'n'), Pattern(300, 5));
  WriteAll(src / "name with  spaces ", Text("spaces"));
  WriteAll(src / "caf\xC3\xA9 \xFF\x01\x7F raw bytes", Text("non-ASCII name"));
  WriteAll(src / "temp.bin", Text("an ordinary file that happens to have this name"));
  WriteAll(src / "nested" / "temp.bin", Pattern(9000, 6));
  WriteAll(src / "same a", Pattern(5000, 7));
  WriteAll(src / "same b", Pattern(5000, 7));
  fs::create_symlink("nested/p4095", src / "link to file");
  fs::create_symlink("../../outside/the/tree", src / "nested" / "link out");
  fs::create_symlink(std::string(200, 't'), src / "long link");
  test::MakeFifo(src / "fifo", 0644);
  if (!test::RunsAsRoot()) return false;
  test::MakeNode(src / "null device", test::kTypeCharDevice | 0644, test::DeviceNumber(1, 5));
  return true;
}

std::size_t EntriesIn(const fs::path& src) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(src)) ++n;
  return n;
}

TEST_P(RealImage, ExtractedTreeMatchesTheSource) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir dir;
  bool haveDevice = MakeSourceTree(dir / "src");
  fs::create_directory(dir / "SMG");
  MakeCramfs(dir / "src", dir / "SMG" / "CG34_0x00100000.smg");

  Reports reports = Extract(dir / "SMG" / "CG34_0x00100000.smg", 34);

  fs::path root = dir / "SMG" / "rootCG34";
  EXPECT_EQ(reports.written, root);
  EXPECT_EQ(DiffTrees(ExpectedExtraction(dir / "src"), Snapshot(root)), "");
  EXPECT_TRUE(reports.warnings.empty());
  // Spot checks that do not lean on ExpectedExtraction.
  EXPECT_EQ(ReadAll(root / "link to file"), Text("nested/p4095"));
  EXPECT_EQ(ReadAll(root / "nested" / "link out"), Text("../../outside/the/tree"));
  EXPECT_EQ(ReadAll(root / "fifo.dev"), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(ReadAll(root / "nested" / "deeper" / "p4097"), Pattern(4097, 3));
  EXPECT_TRUE(fs::is_directory(root / "nested" / "empty inside"));
  EXPECT_EQ(fs::file_size(root / std::string(252, 'n')), 300u);
  if (haveDevice) {
    EXPECT_EQ(ReadAll(root / "null device.dev"), (Bytes{0x05, 0x01, 0x00, 0x00}));
  }
  // Nothing lands beside the root folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "SMG"), fs::directory_iterator()), 2);

  // 0 first, then one report per entry (the root included), ending at 100.
  ASSERT_EQ(reports.progress.size(), EntriesIn(dir / "src") + 2);
  EXPECT_EQ(reports.progress.front(), 0);
  EXPECT_EQ(reports.progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(reports.progress.begin(), reports.progress.end()));
  if (!haveDevice) GTEST_SKIP() << "not root: the character device was left out";
}

TEST_P(RealImage, PrefixOfFFBytesMovesTheFileSystemTo4096) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir dir;
  fs::create_directories(dir / "src" / "sub");
  WriteAll(dir / "src" / "sub" / "f", Pattern(10000, 8));
  WriteAll(dir / "src" / "g", Text("g"));
  MakeCramfs(dir / "src", dir / "plain.img");
  fs::create_directory(dir / "prefixed");
  WriteAll(dir / "prefixed" / "cg.smg", WithPrefix(ReadAll(dir / "plain.img"), 0xFFFFFFFF));

  Reports reports = Extract(dir / "prefixed" / "cg.smg", 3);
  EXPECT_EQ(DiffTrees(ExpectedExtraction(dir / "src"), Snapshot(dir / "prefixed" / "rootCG3")), "");
  EXPECT_TRUE(reports.warnings.empty());
}

TEST_P(RealImage, OtherPrefixesAreNoCramfsImageAndNothingIsWritten) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  // With the base at 0 the superblock is read from the prefix, whose bytes are FF.
  TempDir dir;
  fs::create_directories(dir / "src");
  WriteAll(dir / "src" / "f", Text("content"));
  MakeCramfs(dir / "src", dir / "plain.img");
  struct Case {
    std::uint32_t firstWord;
    std::string message;  // after "CG9's image "
  } cases[] = {
      {0xFFFFFFFE, "holds no CRAMFS file system: %/cg.smg has no CRAMFS magic number at offset 0."},
      {0x00000000, "holds no CRAMFS file system: %/cg.smg has no CRAMFS magic number at offset 0."},
      // The magic number, then flags FFFFFFFF.
      {0x28CD3D45, "asks for extended block pointers (superblock flag 0x800), a layout corvane does not read."},
  };
  for (const Case& c : cases) {
    TempDir out;
    WriteAll(out / "cg.smg", WithPrefix(ReadAll(dir / "plain.img"), c.firstWord));
    std::string expected = c.message;
    if (const auto at = expected.find('%'); at != std::string::npos) expected.replace(at, 1, out.path().string());
    try {
      Extract(out / "cg.smg", 9);
      ADD_FAILURE() << std::hex << c.firstWord << ": no error";
    } catch (const vdecsmg::CramfsError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1)
        << std::hex << c.firstWord;
  }
}

TEST_P(RealImage, HolesThatMkfsStoresComeOutAsZeros) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  // Three pages, the middle one never written. With -z mkfs stores it as a hole (an
  // empty block, and the holes flag); without -z as a compressed page of zeros. Either
  // way the file comes out as it went in.
  TempDir dir;
  fs::create_directories(dir / "src");
  Bytes first = Pattern(4096, 9), last = Pattern(1000, 10);
  WriteAll(dir / "src" / "sparse", first);
  {
    // The last page written at its place, so that the middle one stays a real hole.
    platform::File f = platform::File::OpenWrite(dir / "src" / "sparse");
    f.Seek(8192);
    f.Write(last.data(), last.size());
  }
  Bytes withZeros = first;
  withZeros.resize(8192, 0);
  withZeros.insert(withZeros.end(), last.begin(), last.end());

  for (const std::vector<std::string>& options : {std::vector<std::string>{"-z"}, std::vector<std::string>{}}) {
    TempDir out;
    MakeCramfs(dir / "src", out / "cg.smg", options);
    Reports reports = Extract(out / "cg.smg", 1);
    EXPECT_EQ(ReadAll(out / "rootCG1" / "sparse"), withZeros) << options.size();
    EXPECT_TRUE(reports.incomplete.empty()) << options.size();
    EXPECT_TRUE(reports.warnings.empty()) << options.size();
  }
}

TEST_P(RealImage, ASecondExtractionKeepsTheFirstTreeWholeBesideTheNewOne) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir dir;
  fs::create_directories(dir / "src" / "sub");
  WriteAll(dir / "src" / "sub" / "f", Pattern(5000, 11));
  WriteAll(dir / "src" / "g", Text("g"));
  MakeCramfs(dir / "src", dir / "cg.smg");
  // An empty root folder is used as it is.
  fs::create_directory(dir / "rootCG41");
  Reports first = Extract(dir / "cg.smg", 41);
  EXPECT_EQ(first.movedAside, fs::path());

  // The user's edits of the first tree, and a read-only folder in it.
  WriteAll(dir / "rootCG41" / "sub" / "f", Pattern(20000, 12));
  WriteAll(dir / "rootCG41" / "added", Text("x"));
  fs::permissions(dir / "rootCG41" / "sub", fs::perms(0500));
  const Tree edited = Snapshot(dir / "rootCG41");
  // rootCG41.1 is taken already: the first free number is used.
  fs::create_directory(dir / "rootCG41.1");
  Reports second = Extract(dir / "cg.smg", 41);

  EXPECT_EQ(second.movedAside, dir / "rootCG41.2");
  EXPECT_EQ(DiffTrees(edited, Snapshot(dir / "rootCG41.2")), "");
  EXPECT_EQ((fs::status(dir / "rootCG41.2" / "sub").permissions() & fs::perms::all), fs::perms(0500));
  EXPECT_TRUE(fs::is_empty(dir / "rootCG41.1"));
  EXPECT_EQ(DiffTrees(ExpectedExtraction(dir / "src"), Snapshot(dir / "rootCG41")), "");
  EXPECT_EQ(second.progress, first.progress);
  EXPECT_TRUE(second.warnings.empty());

  Reports third = Extract(dir / "cg.smg", 41);
  EXPECT_EQ(third.movedAside, dir / "rootCG41.3");
  EXPECT_EQ(DiffTrees(ExpectedExtraction(dir / "src"), Snapshot(dir / "rootCG41.3")), "");
  fs::permissions(dir / "rootCG41.2" / "sub", fs::perms(0700));
}

TEST(RootFolder, IsBesideTheImage) {
  struct Case {
    const char* image;
    std::uint8_t cg;
    const char* root;
  } cases[] = {
      {"/data/SMG/CG34_0x00000000.smg", 34, "/data/SMG/rootCG34"},
      {"/cg.smg", 0, "/rootCG0"},
      {"cg.smg", 255, "rootCG255"},
      {"rel/cg.smg", 7, "rel/rootCG7"},
  };
  for (const auto& c : cases) EXPECT_EQ(vdecsmg::CramfsRootFolder(c.image, c.cg), fs::path(c.root)) << c.image;
}

}  // namespace
}  // namespace corvane::test
