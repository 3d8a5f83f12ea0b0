// What the format cannot hold is refused with the entry named, before anything is
// written; owners and groups too wide are cut as mkfs.cramfs cuts them, with a warning.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>

#include "cramfs_pack/pack_error.h"
#include "pack_fixture.h"
#include "support/host.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

void SparseFile(const fs::path& path, std::uintmax_t size) {
  WriteAll(path, {});
  fs::resize_file(path, size);
}

struct LimitCase {
  const char* what;
  std::function<void(const fs::path&)> make;
  std::vector<std::string> inMessage;
  bool needsRoot = false;
  const char* linuxOnly = nullptr;  // why the case needs Linux
};

TEST(PackLimits, EntriesTheFormatCannotHoldAreRefusedByName) {
  const LimitCase cases[] = {
      {"a file of 16 MiB",
       [](const fs::path& src) { SparseFile(src / "big", 16 << 20); },
       {"/src/big", "16777216 bytes", "at most 16777215"}},
      {"a name of 253 bytes",
       [](const fs::path& src) {
         fs::create_directories(src / "sub");
         WriteText(src / "sub" / std::string(253, 'x'), "x");
       },
       {"/src/sub/xxxx", "253 bytes long", "at most 252"}},
      {"an entry list past the 24-bit size field",
       [](const fs::path& src) {
         fs::create_directories(src / "crowded");
         // 63,551 names of 252 bytes take 264 bytes of list each: one more than 16 MiB holds.
         for (int i = 0; i < 63551; ++i) {
           std::string name = std::to_string(i);
           name.resize(252, 'y');
           WriteAll(src / "crowded" / name, {});
         }
       },
       {"/src/crowded", "63551 entries", "16777464 bytes of entry list"},
       false,
       "wine makes files so slowly that the 63,551 would take many minutes"},
      {"a device number past 24 bits",
       [](const fs::path& src) {
         test::MakeNode(src / "wide", test::kTypeCharDevice | 0600, test::DeviceNumber(8, 1 << 12));
       },
       {"/src/wide", "does not fit the 24 bits"},
       true,
       test::kNoFifos},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    if (c.linuxOnly != nullptr) {
      std::cout << "(case skipped: " << c.what << ": Linux only: " << c.linuxOnly << ")\n";
      continue;
    }
#endif
    if (c.needsRoot && !RunningAsRoot()) continue;
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "out");
    c.make(dir / "src");
    std::string message = PackErrorOf(dir / "src", dir / "out" / "image.smg");
    for (std::string part : c.inMessage) {
      std::replace(part.begin(), part.end(), '/', static_cast<char>(fs::path::preferred_separator));
      EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    EXPECT_EQ(NamesIn(dir / "out"), std::vector<std::string>{});
  }
}

TEST(PackLimits, TheLargestFileAndNameFit) {
  CORVANE_LINUX_ONLY(test::kNoFsck);
  TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "out");
  SparseFile(dir / "src" / "largest", 0xFFFFFF);
  {
    std::fstream f(dir / "src" / "largest", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    f.seekp(0xFFFFFF - 3);
    f << "end";
  }
  WriteText(dir / "src" / std::string(252, 'n'), "252");
  PackRecording(dir / "src", dir / "out" / "image.smg");
  EXPECT_EQ(FsckCheck(dir / "out" / "image.smg"), 0);
  ASSERT_EQ(FsckExtract(dir / "out" / "image.smg", dir / "out" / "x"), 0);
  EXPECT_EQ(DiffFacts(FactsOnDisk(dir / "src"), FactsOnDisk(dir / "out" / "x")), "");
}

TEST(PackLimits, AnImagePast256MiBIsRefusedAndLeavesNothing) {
  TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "out");
  // 17 files of incompressible data, each a little different: 272 MB to store.
  Bytes data = Pattern(0xFFFFFF, 9);
  for (int i = 0; i < 17; ++i) {
    data[0] = static_cast<std::uint8_t>(i);
    WriteAll(dir / "src" / ("part " + std::to_string(i)), data);
  }
  const std::string yesterday = "the image of yesterday";
  WriteText(dir / "out" / "image.smg", yesterday);

  std::string message = PackErrorOf(dir / "src", dir / "out" / "image.smg");
  EXPECT_NE(message.find("past the 256 MiB"), std::string::npos) << message;
  // In name order part 8 is the 16th file: 15 stored copies take about 246 MiB.
  EXPECT_NE(message.find("/part 8"), std::string::npos) << message;
  EXPECT_EQ(NamesIn(dir / "out"), std::vector<std::string>{"image.smg"});
  EXPECT_EQ(ReadAll(dir / "out" / "image.smg"), Bytes(yesterday.begin(), yesterday.end()));
}

TEST(PackLimits, OwnersAndGroupsTooWideKeepTheirLowBitsWithAWarning) {
  CORVANE_LINUX_ONLY(test::kNoModes);
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to give files other owners";
  TempDir dir;
  fs::create_directories(dir / "src");
  WriteText(dir / "src" / "a", "a");
  WriteText(dir / "src" / "b", "b");
  test::SetOwner(dir / "src" / "a", 70000, 1000);
  test::SetOwner(dir / "src" / "b", 65535, 300);

  PackReports reports = PackRecording(dir / "src", dir / "image.smg");

  ASSERT_EQ(reports.warnings.size(), 2u);
  EXPECT_EQ(reports.warnings[0].first, "Owner truncated");
  EXPECT_NE(reports.warnings[0].second.find("1 owners (uid) do not fit 16 bits"), std::string::npos);
  EXPECT_NE(reports.warnings[0].second.find("/a: 70000 kept as 4464"), std::string::npos);
  EXPECT_EQ(reports.warnings[1].first, "Group truncated");
  EXPECT_NE(reports.warnings[1].second.find("2 groups (gid) do not fit 8 bits"), std::string::npos);
  FactTree listed = FactsInImage(dir / "image.smg");
  EXPECT_EQ(listed["a"].uid, 4464u);
  EXPECT_EQ(listed["a"].gid, 232u);
  EXPECT_EQ(listed["b"].uid, 65535u);
  EXPECT_EQ(listed["b"].gid, 44u);
}

#ifndef _WIN32
// A chain of folders "d" below root, levels deep, with a file "z" holding "level <i>" in
// each. Made by handles, as the whole path is longer than the host opens at once.
void MakeChain(const fs::path& root, int levels) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    const std::string text = "level " + std::to_string(i);
    int file = ::openat(fd, "z", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(file);
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
}

// Takes such a chain apart from the top, one level at a time, so that no long path is needed.
void RemoveChain(const fs::path& root) {
  std::error_code ec;
  while (fs::exists(root / "d", ec)) {
    fs::rename(root / "d" / "d", root / "next", ec);
    fs::remove_all(root / "d", ec);
    if (!fs::exists(root / "next", ec)) break;
    fs::rename(root / "next", root / "d", ec);
  }
}

// Sets the soft limit on open files for the life of the object.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

#endif

TEST(PackLimits, ATreeOf2000LevelsPacksUnderTheUsualLimitOfOpenFiles) {
  CORVANE_LINUX_ONLY(test::kNoDepth);
#ifndef _WIN32
  constexpr int kLevels = 2000;  // a path of about 4 KB
  TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "out");
  MakeChain(dir / "src", kLevels);
  {
    OpenFileLimit limit(1024);
    // The files come after the folder "d" at every level, so each is read from a folder
    // whose handle the walk down had closed.
    PackRecording(dir / "src", dir / "out" / "CG34_0x00400000.smg");
  }
  RemoveChain(dir / "src");

  const vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(dir / "out" / "CG34_0x00400000.smg");
  EXPECT_EQ(listing.ProblemTexts(), std::vector<std::string>{});
  EXPECT_TRUE(listing.CrcMatches());
  ASSERT_EQ(listing.entries.size(), 2u * kLevels + 1);
  std::map<std::string, const vdecsmg::ListedEntry*> byPath;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) byPath[listing.PathOf(i)] = &listing.entries[i];
  const Bytes image = ReadAll(dir / "out" / "CG34_0x00400000.smg");
  std::string folder;
  for (int i = 0; i < kLevels; ++i, folder += "d/") {
    const std::string text = "level " + std::to_string(i);
    ASSERT_TRUE(byPath.count(folder + "z")) << "level " << i;
    ASSERT_EQ(StoredFileBytes(image, listing, *byPath[folder + "z"]), Bytes(text.begin(), text.end())) << "level " << i;
  }
  EXPECT_EQ(folder.size(), 2u * kLevels);
#endif
}

TEST(PackLimits, VolumeNameIsAtMost16Bytes) {
  TempDir dir;
  fs::create_directories(dir / "src");
  cramfs_pack::PackOptions options;
  options.volumeName = std::string(16, 'v');
  PackRecording(dir / "src", dir / "image.smg", options);
  EXPECT_EQ(vdecsmg::ListCramfsImage(dir / "image.smg").superblock.VolumeName(), std::string(16, 'v'));
  options.volumeName = std::string(17, 'v');
  EXPECT_NE(PackErrorOf(dir / "src", dir / "other.smg", options).find("longer than 16 bytes"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "other.smg"));
}

}  // namespace
}  // namespace corvane::test
