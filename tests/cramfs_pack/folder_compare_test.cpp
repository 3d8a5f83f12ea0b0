// What packing a folder like an image would change: a tree extracted from the image and
// edited, compared with the image as a pack would leave it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cramfs_builder.h"
#include "cramfs_pack/folder_compare.h"
#include "cramfs_pack/pack_error.h"
#include "support/temp_dir.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Owned by root and group 0, as firmware is, which an extraction by a user cannot keep;
// a set-id program, a link and a device, which it writes as stand-in files.
Bytes Firmware() {
  CramfsNode busybox = RegularFile("busybox", Pattern(9000, 4));
  busybox.mode = 04755;
  CramfsNode ls = RegularFile("ls", Text("busybox"));
  ls.type = 10;
  ls.mode = 0777;
  CramfsNode console = Special("console", 2, 0x000501);
  console.mode = 0600;
  CramfsNode etc = Dir("etc", {RegularFile("motd", Text("welcome\n")), RegularFile("conf", Pattern(5000, 9))});
  etc.mode = 0750;
  return BuildCramfs(Dir("", {Dir("bin", {busybox, ls}), Dir("dev", {console}), etc}));
}

struct Fixture {
  TempDir dir;
  fs::path image = dir / "CG34_0x00400000.smg";
  fs::path root = dir / "rootCG34";
  Fixture() {
    WriteAll(image, Firmware());
    vdecsmg::ExtractCramfsImage(image, 34, nullptr, nullptr);
  }
};

// One line per difference: its kind, path and field.
std::vector<std::string> Lines(const vdecsmg::ShownComparison& comparison) {
  std::vector<std::string> lines;
  for (const vdecsmg::ShownComparison::Difference& d : comparison.differences) {
    const char* kind = d.kind == vdecsmg::EntryDifference::Kind::Added     ? "added"
                       : d.kind == vdecsmg::EntryDifference::Kind::Removed ? "removed"
                       : d.kind == vdecsmg::EntryDifference::Kind::Hidden  ? "hidden"
                                                                           : "changed";
    lines.push_back(std::string(kind) + " " + d.shown.path + (d.field.empty() ? "" : " " + d.field));
  }
  return lines;
}

struct Case {
  const char* name;
  std::function<void(const fs::path& root)> edit;
  std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FolderCompareTest : public ::testing::TestWithParam<Case> {};

TEST_P(FolderCompareTest, FindsWhatAPackWouldChange) {
  Fixture f;
  GetParam().edit(f.root);
  const vdecsmg::ShownComparison comparison = cramfs_pack::CompareFolderWithImage(f.root, f.image, f.dir.path());
  EXPECT_THAT(Lines(comparison), ::testing::ElementsAreArray(GetParam().expected));
  EXPECT_TRUE(comparison.problemsA.empty());
  EXPECT_TRUE(comparison.problemsB.empty());
  // The scratch image is gone; nothing was written beside the tree.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(f.dir.path())) names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("CG34_0x00400000.smg", "rootCG34"));
}

const Case kCases[] = {
    // Owners, set-id bits, the link and the device come back from the image: no difference.
    {"untouched", [](const fs::path&) {}, {}},
    {"a file's content, same size",
     [](const fs::path& root) { WriteAll(root / "etc" / "motd", Text("WELCOME\n")); },
     {"changed /etc/motd content"}},
    {"a file grown behind its old bytes",
     [](const fs::path& root) { WriteAll(root / "etc" / "motd", Text("welcome\nand more\n")); },
     {"changed /etc/motd size"}},
    {"a page past the first changed",
     [](const fs::path& root) {
       Bytes conf = Pattern(5000, 9);
       conf[4500] ^= 1;
       WriteAll(root / "etc" / "conf", conf);
     },
     {"changed /etc/conf content"}},
    {"an editor's leftover added",
     [](const fs::path& root) { WriteAll(root / "etc" / "motd~", Text("welcome\n")); },
     {"added /etc/motd~"}},
    {"a file and a folder removed",
     [](const fs::path& root) {
       fs::remove(root / "etc" / "conf");
       fs::remove_all(root / "dev");
     },
     {"removed /dev", "removed /dev/console", "removed /etc/conf"}},
    // A pack takes the image's mode for a path the image has: a chmod on disk changes nothing.
    {"the mode of a file the image has",
     [](const fs::path& root) { fs::permissions(root / "etc" / "motd", fs::perms::owner_all); },
     {}},
    {"the stand-in of a link",
     [](const fs::path& root) { WriteAll(root / "bin" / "ls", Text("toybox")); },
     {"changed /bin/ls target"}},
    {"the stand-in of a device",
     [](const fs::path& root) {
       WriteAll(root / "dev" / "console.dev", Bytes{0x02, 0x05, 0, 0});
     },
     {"changed /dev/console device"}},
};

INSTANTIATE_TEST_SUITE_P(Edits, FolderCompareTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(FolderCompare, ATreeThatCannotBePackedIsRefusedAsThePackWouldRefuseIt) {
  Fixture f;
  WriteAll(f.root / std::string(253, 'n'), Text("x"));
  EXPECT_THROW(cramfs_pack::CompareFolderWithImage(f.root, f.image, f.dir.path()), cramfs_pack::PackError);
}

}  // namespace
}  // namespace corvane::test
