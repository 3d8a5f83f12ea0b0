// Packing like an image keeps that image's stored pages wherever they still hold what the
// folder holds: a tree packed back unchanged gives the very image it was extracted from,
// an edit changes the pages of what was edited and nothing else, --best keeps an old page
// only where it is no longer than its own, and --no-reuse compresses everything.
// mkfs.cramfs makes the old images; fsck.cramfs reads every new one.

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <set>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "cramfs_pack/page_compressor.h"
#include "pack_fixture.h"
#include "support/host.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using cramfs_pack::Effort;

// A firmware-like tree: text and binary files of many pages, a file that is mostly zeros
// (stored as holes where mkfs.cramfs -z is asked for them), two files with the same bytes,
// an empty file, links, a FIFO and, as root, a device.
void MakeOldTree(const fs::path& src) {
  for (const char* folder : {"bin", "etc", "lib", "data", "dev", "deep/a/b"}) fs::create_directories(src / folder);
  WriteAll(src / "bin" / "busybox", Words(70000, 1));
  fs::create_symlink("busybox", src / "bin" / "sh");
  fs::create_symlink("/bin/busybox", src / "bin" / "ls");
  WriteText(src / "etc" / "motd", "welcome\n");
  WriteText(src / "etc" / "motd.copy", "welcome\n");
  Bytes lib = Pattern(150000, 5);
  const Bytes text = Words(60000, 2);
  lib.insert(lib.end(), text.begin(), text.end());
  WriteAll(src / "lib" / "libc.so", lib);
  Bytes sparse(40000, 0);
  for (const char c : std::string("the end")) sparse.push_back(static_cast<std::uint8_t>(c));
  WriteAll(src / "data" / "sparse", sparse);
  WriteText(src / "data" / "empty", "");
  WriteAll(src / "deep" / "a" / "b" / "config", Words(5000, 3));
  MakeFifo(src / "dev" / "initctl");
  if (RunningAsRoot()) MakeNode(src / "dev" / "console", kTypeCharDevice | 0600, DeviceNumber(5, 1));
}

// An image mkfs.cramfs made of that tree, and the tree extract made of it.
struct OldImage {
  TempDir dir;
  fs::path image = dir / "SMG" / "CG34_0x00400000.smg";
  fs::path tree = dir / "SMG" / "rootCG34";

  explicit OldImage(const std::vector<std::string>& mkfsArgs = {}, bool prefixed = false) {
    MakeOldTree(dir / "src");
    fs::create_directories(dir / "SMG");
    MakeCramfs(dir / "src", dir / "plain.img", mkfsArgs);
    const Bytes plain = ReadAll(dir / "plain.img");
    WriteAll(image, prefixed ? WithPrefix(plain, 0xFFFFFFFF) : plain);
    ExtractRecording(image, 34);
  }

  PackReports PackLike(const fs::path& out, Effort effort = Effort::Default, bool reuse = true,
                       unsigned threads = 0) const {
    cramfs_pack::PackOptions options;
    options.like = image;
    options.compression = effort;
    options.reuse = reuse;
    options.threads = threads;
    return PackRecording(tree, out, options);
  }
};

// Files and links of an image with data, by path.
std::size_t EntriesWithData(const fs::path& image) { return StoredDataByPath(image).size(); }

// The bytes a file or link of the tree on disk holds: a file's content, a link's target.
Bytes BytesOnDisk(const fs::path& path) {
  if (!fs::is_symlink(path)) return ReadAll(path);
  const std::string target = fs::read_symlink(path).string();
  return Bytes(target.begin(), target.end());
}

// Page k of bytes, as pack cuts them.
Bytes PageOf(const Bytes& bytes, std::size_t k) {
  const std::size_t start = k * vdecsmg::kPageSize;
  const std::size_t end = std::min(bytes.size(), start + vdecsmg::kPageSize);
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// What a stored page gives as the kernel reads it: nothing stored is a page of zeros.
Bytes Inflated(const Bytes& stored, std::size_t share) {
  if (stored.empty()) return Bytes(share, 0);
  Bytes out(vdecsmg::kPageSize);
  uLongf length = out.size();
  if (::uncompress(out.data(), &length, stored.data(), stored.size()) != Z_OK) return {};
  out.resize(length);
  return out;
}

// The stream the compressor makes of a page.
Bytes Compressed(cramfs_pack::PageCompressor& compressor, const Bytes& page) {
  Bytes stream(cramfs_pack::PageCompressor::Bound());
  stream.resize(compressor.Compress(page, stream.data()));
  return stream;
}

// fsck.cramfs of the image. fsck.cramfs refuses every image with the holes flag, those
// mkfs.cramfs -z makes included ("unsupported filesystem features"), while it reads a page
// stored in 0 bytes as zeros without the flag: such an image is checked with the flag
// taken out (and its CRC made again).
int FsckCheckHolesAside(const fs::path& image) {
  Bytes bytes = ReadAll(image);
  const std::uint32_t flags = vdecsmg::LoadLittle32(bytes.data() + 8);
  if ((flags & vdecsmg::kFlagHoles) == 0) return FsckCheck(image);
  vdecsmg::StoreLittle32(bytes.data() + 8, flags & ~vdecsmg::kFlagHoles);
  vdecsmg::StoreLittle32(bytes.data() + vdecsmg::kCrcOffset, 0);
  const std::uint32_t size = vdecsmg::LoadLittle32(bytes.data() + 4);
  vdecsmg::StoreLittle32(bytes.data() + vdecsmg::kCrcOffset,
                         static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(size))));
  const fs::path copy = image.string() + ".flagless";
  WriteAll(copy, bytes);
  const int rc = FsckCheck(copy);
  fs::remove(copy);
  return rc;
}

// Every file and link of the new image holds what the tree holds, and fsck.cramfs reads it.
void ExpectSoundAndWhole(const fs::path& image, const fs::path& tree) {
  EXPECT_EQ(FsckCheckHolesAside(image), 0);
  const Bytes bytes = ReadAll(image);
  const vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(image);
  EXPECT_EQ(listing.ProblemTexts(), std::vector<std::string>{});
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const vdecsmg::ListedEntry& e = listing.entries[i];
    if (e.entry.FileType() != vdecsmg::kTypeRegular || e.entry.Size() == 0) continue;
    const std::vector<Bytes> pages = StoredPages(bytes, listing, e);
    const std::string path = listing.PathOf(i);
    const Bytes want = ReadAll(tree / path);
    Bytes got;
    for (std::size_t k = 0; k < pages.size(); ++k) {
      const Bytes page = Inflated(pages[k], PageOf(want, k).size());
      got.insert(got.end(), page.begin(), page.end());
    }
    EXPECT_EQ(got, want) << "/" << path;
  }
}

TEST(PackReuse, ATreePackedBackUnchangedGivesTheOldImageByteForByte) {
  CORVANE_LINUX_ONLY(kNoMkfs);
  struct Case {
    const char* what;
    std::vector<std::string> mkfs;
    bool prefixed;
  } cases[] = {
      {"plain", {}, false},
      {"with holes", {"-z"}, false},
      {"behind the 4096-byte prefix", {}, true},
      {"a volume name and an edition", {"-n", "firmware", "-e", "7"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OldImage old(c.mkfs, c.prefixed);
    if (c.mkfs == std::vector<std::string>{"-z"}) {
      // The old image does hold pages stored in 0 bytes, which must come back as they are.
      const auto data = StoredDataByPath(old.image);
      const auto& sparse = data.at("data/sparse").pages;
      EXPECT_TRUE(std::any_of(sparse.begin(), sparse.end(), [](const Bytes& p) { return p.empty(); }));
    }
    for (unsigned threads : {1u, 2u}) {
      const fs::path out = old.dir / ("new" + std::to_string(threads) + ".smg");
      const PackReports reports = old.PackLike(out, Effort::Default, true, threads);
      EXPECT_EQ(ReadAll(out), ReadAll(old.image)) << threads << " threads";
      EXPECT_EQ(reports.summary.reusedFiles, EntriesWithData(old.image));
      EXPECT_EQ(reports.summary.compressedFiles, 0u);
      EXPECT_EQ(reports.summary.likeSize, fs::file_size(old.image));
      EXPECT_TRUE(reports.warnings.empty());
    }
  }
}

TEST(PackReuse, AnEditChangesThePagesOfWhatWasEditedAndNoOther) {
  CORVANE_LINUX_ONLY(kNoMkfs);
  using Data = std::map<std::string, StoredData>;
  struct Case {
    const char* what;
    std::function<void(const fs::path& tree)> edit;
    std::set<std::string> edited;  // paths whose stored pages are no longer all the old ones
    std::function<void(const Data& before, const Data& after, const fs::path& image)> check;
  };
  const Case cases[] = {
      {"a byte of one page of a file changed in place",
       [](const fs::path& tree) {
         Bytes bytes = ReadAll(tree / "bin" / "busybox");
         bytes[5 * 4096 + 100] ^= 0x20;
         WriteAll(tree / "bin" / "busybox", bytes);
       },
       {"bin/busybox"},
       [](const Data& before, const Data& after, const fs::path&) {
         // Its other pages are kept too.
         const auto& was = before.at("bin/busybox").pages;
         const auto& is = after.at("bin/busybox").pages;
         ASSERT_EQ(is.size(), was.size());
         for (std::size_t k = 0; k < is.size(); ++k) EXPECT_EQ(is[k] == was[k], k != 5) << "page " << k;
       }},
      {"a file made bigger",
       [](const fs::path& tree) {
         Bytes bytes = ReadAll(tree / "lib" / "libc.so");
         const Bytes more = Words(10000, 8);
         bytes.insert(bytes.end(), more.begin(), more.end());
         WriteAll(tree / "lib" / "libc.so", bytes);
       },
       {"lib/libc.so"},
       [](const Data& before, const Data& after, const fs::path&) {
         // Every whole page it had is kept; its last one, now longer, is not.
         const auto& was = before.at("lib/libc.so").pages;
         const auto& is = after.at("lib/libc.so").pages;
         ASSERT_GT(is.size(), was.size());
         for (std::size_t k = 0; k + 1 < was.size(); ++k) EXPECT_EQ(is[k], was[k]) << "page " << k;
         EXPECT_NE(is[was.size() - 1], was.back());
       }},
      {"a file removed",
       [](const fs::path& tree) { fs::remove(tree / "deep" / "a" / "b" / "config"); },
       {},
       [](const Data&, const Data& after, const fs::path&) { EXPECT_EQ(after.count("deep/a/b/config"), 0u); }},
      {"a file added",
       [](const fs::path& tree) { WriteAll(tree / "etc" / "new.conf", Words(9000, 9)); },
       {},
       [](const Data&, const Data& after, const fs::path&) { EXPECT_EQ(after.count("etc/new.conf"), 1u); }},
      // On disk a link is a file holding its target: other text is another link.
      {"a link given another target",
       [](const fs::path& tree) { WriteText(tree / "bin" / "sh", "/bin/toybox"); },
       {"bin/sh"},
       [](const Data&, const Data&, const fs::path& image) {
         const FactTree facts = FactsInImage(image);
         ASSERT_EQ(facts.count("bin/sh"), 1u);
         EXPECT_EQ(facts.at("bin/sh").type, 'l');
         EXPECT_EQ(facts.at("bin/sh").content, "/bin/toybox");
       }},
      {"a file turned into a link",
       [](const fs::path& tree) {
         fs::remove(tree / "lib" / "libc.so");
         fs::create_symlink("../bin/busybox", tree / "lib" / "libc.so");
       },
       {"lib/libc.so"},
       [](const Data&, const Data& after, const fs::path&) {
         // A new entry of another type: one page of link text, none of the old file's.
         EXPECT_EQ(after.at("lib/libc.so").pages.size(), 1u);
       }},
      {"a file whose bytes now equal another entry's",
       [](const fs::path& tree) {
         fs::copy_file(tree / "bin" / "busybox", tree / "lib" / "libc.so", fs::copy_options::overwrite_existing);
       },
       {"lib/libc.so"},
       [](const Data&, const Data& after, const fs::path&) {
         // Stored once: it takes busybox's data, whose pages are the old ones.
         EXPECT_EQ(after.at("lib/libc.so").offset, after.at("bin/busybox").offset);
       }},
      {"a new file with the bytes of an old one",
       [](const fs::path& tree) { fs::copy_file(tree / "deep" / "a" / "b" / "config", tree / "etc" / "config"); },
       {},
       [](const Data&, const Data& after, const fs::path&) {
         EXPECT_EQ(after.at("etc/config").offset, after.at("deep/a/b/config").offset);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OldImage old;
    c.edit(old.tree);
    const fs::path out = old.dir / "new.smg";
    const PackReports reports = old.PackLike(out);
    ExpectSoundAndWhole(out, old.tree);

    const Data before = StoredDataByPath(old.image);
    const Data after = StoredDataByPath(out);
    // mkfs.cramfs's streams are never pack's own (their zlib headers differ), so a page
    // equal to one of them was kept, not compressed.
    std::set<Bytes> oldPages;
    for (const auto& [path, data] : before) oldPages.insert(data.pages.begin(), data.pages.end());
    std::uint32_t kept = 0;
    for (const auto& [path, data] : after) {
      kept += std::all_of(data.pages.begin(), data.pages.end(), [&](const Bytes& p) { return oldPages.count(p) > 0; });
      const auto was = before.find(path);
      const bool same = was != before.end() && was->second.pages == data.pages;
      if (c.edited.count(path) > 0) {
        EXPECT_FALSE(same) << "/" << path << " kept its old pages";
      } else if (was != before.end()) {
        EXPECT_TRUE(same) << "/" << path << " did not keep its old pages";
      }
    }
    // What the old image stored once for two files it still stores once.
    EXPECT_EQ(after.at("etc/motd").offset, after.at("etc/motd.copy").offset);
    EXPECT_EQ(reports.summary.reusedFiles, kept);
    EXPECT_EQ(reports.summary.compressedFiles, after.size() - kept);
    c.check(before, after, out);
  }
}

// --best compresses every page and keeps the old page where that is no longer; every
// other page is the smallest stream of its own.
TEST(PackReuse, BestKeepsAnOldPageOnlyWhereItIsNoLonger) {
  CORVANE_LINUX_ONLY(kNoMkfs);
  OldImage old({"-z"});
  Bytes busybox = ReadAll(old.tree / "bin" / "busybox");
  busybox[3 * 4096] ^= 0x01;
  WriteAll(old.tree / "bin" / "busybox", busybox);
  const fs::path out = old.dir / "best.smg";
  const PackReports reports = old.PackLike(out, Effort::Best);
  ExpectSoundAndWhole(out, old.tree);

  const auto before = StoredDataByPath(old.image);
  const auto after = StoredDataByPath(out);
  cramfs_pack::PageCompressor compressor(Effort::Best);
  std::size_t keptOld = 0, holes = 0, own = 0;
  std::set<std::uint64_t> seen;  // data stored once for several entries is counted once
  for (const auto& [path, data] : after) {
    SCOPED_TRACE(path);
    if (!seen.insert(data.offset).second) continue;
    const Bytes bytes = BytesOnDisk(old.tree / path);
    const auto was = before.find(path);
    for (std::size_t k = 0; k < data.pages.size(); ++k) {
      const Bytes page = PageOf(bytes, k);
      const Bytes stream = Compressed(compressor, page);
      const Bytes* oldPage = was != before.end() && k < was->second.pages.size() ? &was->second.pages[k] : nullptr;
      const bool oldGives = oldPage != nullptr && Inflated(*oldPage, page.size()) == page;
      if (oldGives && oldPage->size() <= stream.size()) {
        EXPECT_EQ(data.pages[k], *oldPage) << "page " << k;
        ++keptOld;
        holes += oldPage->empty() ? 1 : 0;
      } else {
        EXPECT_EQ(data.pages[k], stream) << "page " << k;
        ++own;
      }
    }
  }
  // Both kinds occur: the zeros of data/sparse stay holes, and the changed page is new.
  EXPECT_GT(holes, 0u);
  EXPECT_GT(own, 0u);
  EXPECT_EQ(reports.summary.reusedPages, keptOld);

  const PackReports fresh = old.PackLike(old.dir / "fresh.smg", Effort::Best, false);
  EXPECT_LE(reports.summary.imageSize, fresh.summary.imageSize);
}

TEST(PackReuse, NoReuseCompressesEveryPageAnew) {
  CORVANE_LINUX_ONLY(kNoMkfs);
  OldImage old({"-z"});
  const fs::path out = old.dir / "fresh.smg";
  const PackReports reports = old.PackLike(out, Effort::Default, false);
  ExpectSoundAndWhole(out, old.tree);
  EXPECT_EQ(reports.summary.reusedFiles, 0u);
  EXPECT_EQ(reports.summary.reusedPages, 0u);
  EXPECT_EQ(reports.summary.compressedFiles, EntriesWithData(out));
  // As a pack without an old image makes it: no page in 0 bytes, no holes flag.
  EXPECT_EQ(vdecsmg::ListCramfsImage(out).superblock.Flags & vdecsmg::kFlagHoles, 0u);
  cramfs_pack::PageCompressor compressor(Effort::Default);
  for (const auto& [path, data] : StoredDataByPath(out)) {
    const Bytes bytes = BytesOnDisk(old.tree / path);
    for (std::size_t k = 0; k < data.pages.size(); ++k)
      EXPECT_EQ(data.pages[k], Compressed(compressor, PageOf(bytes, k))) << "/" << path << " page " << k;
  }
}

TEST(PackReuse, ALargerImageNamesTheDataThatGrewMost) {
  CORVANE_LINUX_ONLY(kNoMkfs);
  OldImage old;
  // Bytes that do not compress, more of them than before; a smaller new file; a file that shrank.
  Bytes noise(250000);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  WriteAll(old.tree / "lib" / "libc.so", noise);
  WriteAll(old.tree / "etc" / "random", Bytes(noise.begin(), noise.begin() + 20000));
  WriteText(old.tree / "deep" / "a" / "b" / "config", "short\n");
  const fs::path out = old.dir / "new.smg";
  const PackReports reports = old.PackLike(out);
  ExpectSoundAndWhole(out, old.tree);

  auto takes = [](const StoredData& d) {
    std::uint64_t n = d.pages.size() * vdecsmg::kPointerSize;
    for (const Bytes& p : d.pages) n += p.size();
    return n;
  };
  const auto before = StoredDataByPath(old.image);
  const auto after = StoredDataByPath(out);
  const std::uint64_t libGrew = takes(after.at("lib/libc.so")) - takes(before.at("lib/libc.so"));
  const std::uint64_t randomTakes = takes(after.at("etc/random"));
  ASSERT_GT(libGrew, randomTakes);
  const std::uint64_t size = fs::file_size(out), was = fs::file_size(old.image);
  ASSERT_GT(size, was);
  ASSERT_EQ(reports.summary.grown.size(), 2u);
  EXPECT_EQ(reports.summary.grown[0].path, "lib/libc.so");
  EXPECT_EQ(reports.summary.grown[1].path, "etc/random");
  EXPECT_EQ(reports.summary.grown[1].was, 0u);
  ASSERT_EQ(reports.warnings.size(), 1u);
  EXPECT_EQ(reports.warnings[0].first, "Larger image");
  EXPECT_EQ(reports.warnings[0].second, "the new image takes " + std::to_string(size - was) +
                                            " bytes more than the one it was packed like (" + std::to_string(size) +
                                            " against " + std::to_string(was) +
                                            "); the data that grew most: /lib/libc.so (+" + std::to_string(libGrew) +
                                            " bytes), /etc/random (+" + std::to_string(randomTakes) + " bytes, new)");
}

// Pages of the old image that do not give the pages they stand for are compressed anew;
// the rest of the file keeps its pages. The image stays whole.
TEST(PackReuse, DamagedOldPagesAreNotKept) {
  CORVANE_LINUX_ONLY(kNoMkfs);
  struct Case {
    const char* what;
    std::function<void(Bytes& image, const StoredData& busybox)> damage;
    std::set<std::size_t> lost;  // pages of bin/busybox not kept
  } cases[] = {
      // Its Adler-32 no longer holds.
      {"a byte of a stream changed",
       [](Bytes& image, const StoredData& busybox) {
         std::uint64_t at = busybox.offset + busybox.pages.size() * vdecsmg::kPointerSize;
         for (std::size_t k = 0; k < 3; ++k) at += busybox.pages[k].size();
         image[at + busybox.pages[3].size() / 2] ^= 0x10;
       },
       {3}},
      // Page 3 then ends before it starts, and page 4 starts back there: too long to be a page.
      {"a pointer that runs backwards",
       [](Bytes& image, const StoredData& busybox) {
         const std::uint8_t* table = image.data() + busybox.offset;
         vdecsmg::StoreLittle32(image.data() + busybox.offset + 3 * vdecsmg::kPointerSize,
                                vdecsmg::LoadLittle32(table));
       },
       {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OldImage old;
    const std::vector<Bytes> was = StoredDataByPath(old.image).at("bin/busybox").pages;
    Bytes image = ReadAll(old.image);
    c.damage(image, StoredDataByPath(old.image).at("bin/busybox"));
    WriteAll(old.image, image);

    const fs::path out = old.dir / "new.smg";
    const PackReports reports = old.PackLike(out);
    ExpectSoundAndWhole(out, old.tree);
    const auto after = StoredDataByPath(out);
    const auto& is = after.at("bin/busybox").pages;
    ASSERT_EQ(is.size(), was.size());
    for (std::size_t k = 0; k < is.size(); ++k) EXPECT_EQ(is[k] == was[k], c.lost.count(k) == 0) << "page " << k;
    EXPECT_EQ(reports.summary.compressedFiles, 1u);
    // The damage shows as the old image's CRC that no longer holds.
    ASSERT_FALSE(reports.warnings.empty());
    EXPECT_EQ(reports.warnings[0].first, "Original image");
  }
}

}  // namespace
}  // namespace corvane::test
