// Permission bits: files and folders get the image's 0777 part, stand-ins an ordinary
// new file's mode, and a second run works over what a first one made read-only.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "support/host.h"
#include "support/unprivileged.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class Modes : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(Modes);

namespace fs = std::filesystem;

unsigned ModeOf(const fs::path& path) {
  const unsigned mode = test::ModeOf(path);
  return mode != 0 ? mode & 07777 : 0xFFFFFFFF;
}

unsigned Umask() {
  const unsigned mask = test::SetUmask(022);
  test::SetUmask(mask);
  return mask;
}

// The source tree for mkfs.cramfs, its entries with the modes they get there.
struct Entry {
  char kind;  // 'f' file, 'd' folder, 'l' link, 'p' FIFO
  const char* path;
  unsigned mode;      // given in the source
  unsigned expected;  // on the extracted entry
};
constexpr unsigned kStandIn = 010000;  // a stand-in file: a new file's mode
const Entry kEntries[] = {
    {'f', "run", 0755, 0755},      {'f', "secret", 0600, 0600},       {'f', "read-only", 0444, 0444},
    {'f', "setuid", 04755, 0755},  {'f', "setgid", 02711, 0711},      {'f', "no bits", 0000, 0000},
    {'d', "ro-dir", 0555, 0555},   {'f', "ro-dir/inner", 0640, 0640}, {'d', "private", 0700, 0700},
    {'d', "sticky", 01777, 0777},  {'d', "closed", 0000, 0000},       {'l', "link", 0777, kStandIn},
    {'p', "fifo", 0600, kStandIn},
};

void MakeSource(const fs::path& src) {
  fs::create_directories(src);
  for (const Entry& e : kEntries) {
    const fs::path p = src / e.path;
    switch (e.kind) {
      case 'f': WriteAll(p, Text(e.path)); break;
      case 'd': fs::create_directory(p); break;
      case 'l': fs::create_symlink("run", p); break;
      case 'p': test::MakeFifo(p, 0600); break;
    }
  }
  // Modes last, deepest first, so that nothing is closed before its entries exist.
  for (auto it = std::rbegin(kEntries); it != std::rend(kEntries); ++it) {
    if (it->kind != 'l') {
      test::SetMode(src / it->path, it->mode);
    }
  }
  test::SetMode(src, 0750);
}

void ExpectModes(const fs::path& root, const std::string& run) {
  const unsigned standIn = 0666 & ~Umask();
  EXPECT_EQ(ModeOf(root), 0750u) << run;
  for (const Entry& e : kEntries) {
    const std::string name = std::string(e.path) + (e.kind == 'p' ? ".dev" : "");
    EXPECT_EQ(ModeOf(root / name), e.expected == kStandIn ? standIn : e.expected) << run << ": " << name;
  }
}

TEST_P(Modes, FilesAndFoldersGetTheImagesPermissionBitsAndNothingMore) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir dir;
  MakeSource(dir / "src");
  MakeCramfs(dir / "src", dir / "cg.smg");
  Extract(dir / "cg.smg", 12);
  ExpectModes(dir / "rootCG12", "first run");
  EXPECT_EQ(ReadAll(dir / "rootCG12" / "ro-dir" / "inner"), Text("ro-dir/inner"));

  // Over a tree whose files and folders the first run made read-only or closed: that tree
  // goes aside whole, modes and contents as they were, and the new one is written beside it.
  Reports second = Extract(dir / "cg.smg", 12);
  EXPECT_TRUE(second.warnings.empty());
  EXPECT_EQ(second.movedAside, dir / "rootCG12.1");
  ExpectModes(dir / "rootCG12.1", "first run, moved aside");
  EXPECT_EQ(ReadAll(dir / "rootCG12.1" / "read-only"), Text("read-only"));
  ExpectModes(dir / "rootCG12", "second run");
  EXPECT_EQ(ReadAll(dir / "rootCG12" / "read-only"), Text("read-only"));
}

// Runs the extraction `runs` times as a user without privileges, to whom the image's
// folder is handed first, so that modes bite as they do for a user. 0 when every run went
// without an error or a warning.
int ExtractAsUser(const fs::path& image, std::uint8_t cg, unsigned threads, int runs) {
  fs::permissions(image.parent_path().parent_path(), fs::perms::all);
  test::SetOwner(image.parent_path(), 65534, 65534);
  test::SetOwner(image, 65534, 65534);
  return RunUnprivileged([&] {
    for (int run = 0; run < runs; ++run) {
      if (!ExtractRecording(image, cg, threads).warnings.empty()) return 10 + run;
    }
    return 0;
  });
}

TEST_P(Modes, ASecondRunWithoutPrivilegesWorksOverTheReadOnlyTreeOfTheFirst) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  TempDir dir;
  MakeSource(dir / "src");
  fs::create_directory(dir / "work");
  MakeCramfs(dir / "src", dir / "work" / "cg.smg");
  EXPECT_EQ(ExtractAsUser(dir / "work" / "cg.smg", 12, Threads(), 2), 0);
  ExpectModes(dir / "work" / "rootCG12.1", "as a user, first run");
  EXPECT_EQ(ReadAll(dir / "work" / "rootCG12.1" / "setuid"), Text("setuid"));
  ExpectModes(dir / "work" / "rootCG12", "as a user, second run");
  EXPECT_EQ(ReadAll(dir / "work" / "rootCG12" / "setuid"), Text("setuid"));
}

TEST_P(Modes, AFolderTakesItsModeOnlyWhenItsEntriesAreWritten) {
  CORVANE_LINUX_ONLY(test::kNoModes);
  // A folder without write bits that holds files and folders of its own.
  TempDir dir;
  CramfsNode locked = Dir("locked", {RegularFile("a", Text("a")), Dir("inside", {RegularFile("b", Text("b"))})});
  locked.mode = 0500;
  fs::create_directory(dir / "work");
  WriteAll(dir / "work" / "cg.smg", BuildCramfs(Dir("", {locked})));
  EXPECT_EQ(ExtractAsUser(dir / "work" / "cg.smg", 3, Threads(), 1), 0);
  EXPECT_EQ(ModeOf(dir / "work" / "rootCG3" / "locked"), 0500u);
  EXPECT_EQ(ReadAll(dir / "work" / "rootCG3" / "locked" / "inside" / "b"), Text("b"));
}

}  // namespace
}  // namespace corvane::test
