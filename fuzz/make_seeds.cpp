// Writes the seed corpora of the fuzz targets: make-fuzz-seeds OUT makes OUT/split,
// OUT/info, OUT/edit, OUT/cramfs, OUT/listing, OUT/inflate and OUT/diff. Everything is built here,
// from the test fixtures' byte builders and from mkfs.cramfs run on trees made on the spot.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cramfs_builder.h"
#include "sbf_fixture.h"
#include "support/temp_dir.h"
#include "vdecsmg/cramfs_format.h"

namespace {

using namespace corvane::test;
using corvane::vdecsmg::kPageSize;
namespace fs = std::filesystem;

class Corpus {
 public:
  explicit Corpus(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }
  void Add(const Bytes& bytes) { WriteAll(folder_ / ("seed-" + std::to_string(++count_)), bytes); }

 private:
  fs::path folder_;
  int count_ = 0;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<Bytes> SbfSeeds() {
  std::vector<Bytes> seeds;
  seeds.push_back(WellFormedSbf({Cg(0, 0x00100000, 40), Cg(1, 0x00100028, 60), Rdl(1, 0x00020000, 33),
                                 Cg(5, 0x0010A000, 100), Cg(42, 0x01000000, 64)},
                                {Pattern(40, 1), Pattern(60, 2), Pattern(33, 3), Pattern(100, 4), Pattern(64, 5)}));
  seeds.push_back(WellFormedSbf({Rdl(3, 0x00030000, 16), Cg(18, 0x00200000, 1)}, {Pattern(16, 6), Pattern(1, 7)}));
  // Code group 1 without its code group 0, and the two in the wrong order.
  seeds.push_back(WellFormedSbf({Cg(1, 0x00100000, 48)}, {Pattern(48, 8)}));
  seeds.push_back(SbfFile({Cg(1, 0x00100000, 8), Cg(0, 0x00200000, 8)}, Block(8, 0x00100000, Pattern(8, 9))));
  // Empty table, a cut-short file, trailing bytes and a broken trailer.
  seeds.push_back(SbfFile({}, {}));
  Bytes whole = WellFormedSbf({Cg(7, 0x00400000, 80)}, {Pattern(80, 11)});
  seeds.push_back(Bytes(whole.begin(), whole.end() - 30));
  Bytes trailing = whole;
  trailing.insert(trailing.end(), 9, 0xEE);
  seeds.push_back(trailing);
  Bytes badTrailer = whole;
  badTrailer[badTrailer.size() - 1] ^= 0xFF;
  seeds.push_back(badTrailer);
  // A block header claiming far more than the file holds.
  seeds.push_back(SbfFile({Cg(9, 0x00500000, 16)}, Block(0xFFFFFFF0u, 0x00500000, Pattern(16, 12))));
  return seeds;
}

// One edit record: flags, name, content (see edit_fuzzer.cpp).
void Record(Bytes& out, std::uint8_t flags, const std::string& name, const Bytes& content) {
  out.push_back(flags);
  out.push_back(static_cast<std::uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(static_cast<std::uint8_t>(content.size()));
  out.push_back(static_cast<std::uint8_t>(content.size() >> 8));
  out.insert(out.end(), content.begin(), content.end());
}

std::vector<Bytes> EditSeeds() {
  std::vector<Bytes> seeds;
  Bytes mixed;
  Record(mixed, 0, "CG5_0x0010A000.smg", Pattern(100, 1));
  Record(mixed, 0, "RDL1_0x00020000.smg", Pattern(20, 2));
  Record(mixed, 4, "CG0_0x00100000.smg", Pattern(10, 3));
  Record(mixed, 0, "CG1_0x0010000A.smg", Pattern(7, 4));
  Record(mixed, 0, "CG42_0x01000000.smg", Pattern(64, 5));
  Record(mixed, 4, "RDL3_0x00030000.smg", {});
  seeds.push_back(mixed);
  Bytes quirks;
  Record(quirks, 0, "CG123_0x0010a000.smg", Pattern(5, 6));
  Record(quirks, 0, "RDL12_0x000200000.bin", Pattern(17, 7));
  Record(quirks, 0, "CG5_0x0010A00.smg", Pattern(3, 8));
  Record(quirks, 0, "x.smg", Pattern(3, 9));
  Record(quirks, 1, "CG6_0x00000000.smg", {});
  Record(quirks, 2, "CG7_0x00000000.smg", {});
  Record(quirks, 0, "_0x00000000", Pattern(4, 10));
  seeds.push_back(quirks);
  Bytes full;
  for (int i = 0; i < 258; ++i) Record(full, 4, "CG" + std::to_string(i % 100) + "_0x00001000.smg", {});
  seeds.push_back(full);
  return seeds;
}

std::vector<Bytes> HandMadeCramfs() {
  std::vector<Bytes> seeds;
  seeds.push_back(
      BuildCramfs(Dir("", {RegularFile("a", Text("hello")), Dir("sub", {RegularFile("b", Pattern(5000, 1))}),
                           Special("fifo", 1, 0), Special("tty", 2, 0x0504)})));
  // Names that would leave the root, a directory loop, an entry list past the end.
  CramfsNode loop = Dir("loop", {});
  loop.offset = corvane::vdecsmg::kSuperblockSize;  // the root's own list, right behind the superblock
  loop.size = 64;
  seeds.push_back(BuildCramfs(Dir("", {Dir("..", {RegularFile("evil", Text("evil"))}), RegularFile("a/b", Text("x")),
                                       RegularFile(".", Text("y")), loop})));
  CramfsNode far = Dir("far", {});
  far.offset = 1u << 20;
  far.size = 24;
  seeds.push_back(BuildCramfs(Dir("", {far}), 0));
  // Damaged zlib data, a pointer behind its start, and a stream padded far past its page.
  CramfsNode damaged = RawFile("damaged", 10, {Text("not zlib data")});
  CramfsNode backwards = RegularFile("backwards", Pattern(9000, 2));
  backwards.patchPointers = [](std::vector<std::uint32_t>& p) { p[1] = 0; };
  CramfsNode padded = RawFile("padded", 3, {PaddedZlibStream(Text("abc"), 50)});
  seeds.push_back(BuildCramfs(Dir("", {damaged, backwards, padded})));
  seeds.push_back(WithPrefix(BuildCramfs(Dir("", {RegularFile("p", Text("prefixed"))})), 0xFFFFFFFFu));
  seeds.push_back(DeepChainImage(40));
  // Lists that each start one entry into the one before; holes in an image that has them.
  seeds.push_back(OverlappingListsImage(40));
  seeds.push_back(WithFlags(BuildCramfs(Dir("", {RawFile("holes", 3 * kPageSize, {{}, ZlibStream(Text("x")), {}})})),
                            corvane::vdecsmg::kFlagHoles));
  return seeds;
}

// Images mkfs.cramfs makes from a small tree of every kind of entry.
std::vector<Bytes> RealCramfs(const fs::path& work) {
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "dir" / "empty");
  WriteAll(tree / "empty", {});
  WriteAll(tree / "page", Pattern(kPageSize, 3));
  WriteAll(tree / "dir" / "more", Pattern(kPageSize + 1, 4));
  WriteText(tree / "dir" / "name with spaces \xC3\xA9", "text");
  WriteAll(tree / "holes", Bytes(12000, 0));
  fs::create_symlink("dir/more", tree / "link");
  ::mkfifo((tree / "fifo").c_str(), 0644);
  ::mknod((tree / "tty").c_str(), S_IFCHR | 0644, makedev(4, 5));  // needs root; left out otherwise

  std::vector<Bytes> seeds;
  for (const std::string& extra : {std::string(), std::string("-z ")}) {
    const fs::path image = work / "image";
    std::string command =
        "mkfs.cramfs -N little " + extra + "'" + tree.string() + "' '" + image.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("mkfs.cramfs failed: " + command);
    seeds.push_back(ReadAll(image));
  }
  return seeds;
}

// Pages as CRAMFS stores them (one zlib stream each), and raw deflate data.
std::vector<Bytes> InflateSeeds() {
  std::vector<Bytes> seeds;
  Bytes text;
  for (int i = 0; text.size() < kPageSize; ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 1000) + " of some text that repeats\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(kPageSize);
  for (const Bytes& page : {text, Pattern(kPageSize, 5), Pattern(300, 6), Bytes(kPageSize, 0)}) {
    for (int level : {0, 1, 6, 9}) seeds.push_back(ZlibStream(page, level));
  }
  seeds.push_back(ZlibStream(Pattern(6000, 7)));
  Bytes cut = ZlibStream(text);
  cut.resize(cut.size() / 2);
  seeds.push_back(cut);
  seeds.push_back(PaddedZlibStream(Text("abc"), 20));
  // Raw deflate data: the stream without its header and Adler-32.
  Bytes raw = ZlibStream(text, 9);
  seeds.push_back(Bytes(raw.begin() + 2, raw.end() - 4));
  return seeds;
}

// Two files for the diff target: a byte for their kind (0 SBF, 1 CRAMFS), the first
// file's length (four bytes, little-endian), the first file, the second.
Bytes DiffPair(bool images, const Bytes& a, const Bytes& b) {
  Bytes out{static_cast<std::uint8_t>(images ? 1 : 0)};
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(a.size() >> shift));
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Neighbours in a list of seeds side by side, and each one against itself with one byte
// changed near its end (an image byte, a trailer, or a page).
std::vector<Bytes> DiffSeeds(bool images, const std::vector<Bytes>& files) {
  std::vector<Bytes> seeds;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i + 1 < files.size()) seeds.push_back(DiffPair(images, files[i], files[i + 1]));
    Bytes changed = files[i];
    if (changed.size() > 40) changed[changed.size() - 40] ^= 0x5A;
    seeds.push_back(DiffPair(images, files[i], changed));
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-seeds OUT\n");
    return 2;
  }
  try {
    const fs::path out = argv[1];
    Corpus split(out / "split"), info(out / "info"), edit(out / "edit"), cramfs(out / "cramfs"),
        listing(out / "listing"), inflate(out / "inflate"), diff(out / "diff");
    for (const Bytes& seed : SbfSeeds()) {
      split.Add(seed);
      info.Add(seed);
    }
    for (const Bytes& seed : DiffSeeds(false, SbfSeeds())) diff.Add(seed);
    for (const Bytes& seed : EditSeeds()) edit.Add(seed);
    for (const Bytes& seed : HandMadeCramfs()) {
      cramfs.Add(seed);
      listing.Add(seed);
    }
    for (const Bytes& seed : InflateSeeds()) inflate.Add(seed);
    TempDir work;
    std::vector<Bytes> allImages = HandMadeCramfs();
    for (const Bytes& seed : RealCramfs(work.path())) {
      cramfs.Add(seed);
      listing.Add(seed);
      allImages.push_back(seed);
    }
    for (const Bytes& seed : DiffSeeds(true, allImages)) diff.Add(seed);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-fuzz-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
