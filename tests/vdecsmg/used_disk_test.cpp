// Extraction where the disk has a say: links, files and FIFOs that turn up where the image
// has entries while it is written, a second run at work, names the host cannot take,
// names that would steer a terminal.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/folder_handle.h"
#include "support/host.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class UsedDisk : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(UsedDisk);

namespace fs = std::filesystem;
using Warnings = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kLinkDetail = "a symbolic link stands there; nothing is written through links";

// Every byte of a message is printable: it cannot break the line or steer the terminal.
bool OneCleanLine(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

TEST_P(UsedDisk, WhatStandsInTheWayIsSkippedWithAWordAndNeverWrittenThrough) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  // A used root folder goes aside before anything is written; what another program puts
  // into the new one while it is written is what stands in the way here.
  const CramfsNode image =
      Dir("", {RegularFile("0 first", Text("0")), RegularFile("a.txt", Text("new a")),
               Dir("sub", {RegularFile("file", Text("new file")), Dir("deeper", {RegularFile("x", Pattern(9000, 3))})}),
               Special("fifo", 1, 0), RegularFile("after", Text("after"))});
  struct Case {
    const char* what;
    const char* entry;  // under rootCG34
    void (*place)(const fs::path& dir, const fs::path& at);
    const char* detail;
  } cases[] = {
      {"link to a folder where a folder goes", "sub",
       [](const fs::path& dir, const fs::path& at) { fs::create_directory_symlink(dir / "victim", at); }, kLinkDetail},
      {"link to a file where a file goes", "a.txt",
       [](const fs::path& dir, const fs::path& at) { fs::create_symlink(dir / "victim" / "kept", at); }, kLinkDetail},
      {"dangling link where a file goes", "a.txt",
       [](const fs::path& dir, const fs::path& at) { fs::create_symlink(dir / "victim" / "made", at); }, kLinkDetail},
      {"link where a .dev file goes", "fifo.dev",
       [](const fs::path& dir, const fs::path& at) { fs::create_symlink(dir / "victim" / "kept", at); }, kLinkDetail},
      {"file where a folder goes", "sub", [](const fs::path&, const fs::path& at) { WriteAll(at, Text("mine")); },
       "a regular file stands where a folder is needed"},
      {"FIFO where a file goes", "a.txt", [](const fs::path&, const fs::path& at) { test::MakeFifo(at, 0644); },
       "a FIFO stands where a file is to be written"},
      {"folder where a file goes", "a.txt", [](const fs::path&, const fs::path& at) { fs::create_directory(at); },
       "a folder stands where a file is to be written"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "victim");
    WriteAll(dir / "victim" / "kept", Text("victim"));
    fs::create_directories(dir / "SMG");
    WriteAll(dir / "SMG" / "cg.smg", BuildCramfs(image));
    fs::file_type before{};

    Reports reports = ExtractRecording(dir / "SMG" / "cg.smg", 34, Threads(), [&] {
      c.place(dir.path(), dir / "SMG" / "rootCG34" / c.entry);
      before = fs::symlink_status(dir / "SMG" / "rootCG34" / c.entry).type();
    });

    const std::string path = (dir / "SMG" / "rootCG34" / c.entry).string();
    EXPECT_EQ(reports.warnings, (Warnings{{"Blocked entry", "skipped " + path + ": " + c.detail}})) << c.what;
    EXPECT_EQ(fs::symlink_status(path).type(), before) << c.what;
    Tree victim;
    victim["kept"] = Text("victim");
    EXPECT_EQ(DiffTrees(victim, Snapshot(dir / "victim")), "") << c.what;
    // The rest is written, and the skipped subtree still counts towards the progress.
    EXPECT_EQ(ReadAll(dir / "SMG" / "rootCG34" / "after"), Text("after")) << c.what;
    EXPECT_EQ(reports.progress.back(), 100) << c.what;
    // Counted, what lies below a skipped folder too: the tree is not the image's whole tree.
    EXPECT_EQ(reports.skippedCount, std::string(c.entry) == "sub" ? 4u : 1u) << c.what;
    if (std::string(c.entry) != "sub") {
      EXPECT_EQ(ReadAll(dir / "SMG" / "rootCG34" / "sub" / "deeper" / "x"), Pattern(9000, 3)) << c.what;
    }
    if (std::string(c.entry) != "a.txt") {
      EXPECT_EQ(ReadAll(dir / "SMG" / "rootCG34" / "a.txt"), Text("new a")) << c.what;
    }
  }
}

TEST_P(UsedDisk, RootFolderThatIsALinkIsAnErrorBeforeAnythingIsWritten) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  struct Case {
    const char* what;
    CramfsNode root;
    const char* name;  // what the root is written as
    bool dangling;
  } cases[] = {
      {"link to a folder", Dir("", {RegularFile("f", Text("f"))}), "rootCG34", false},
      {"dangling link", Dir("", {RegularFile("f", Text("f"))}), "rootCG34", true},
      {"link where the root file goes", RegularFile("", Text("root file")), "rootCG34", false},
      {"link where the root's .dev goes", Special("", 2, 5), "rootCG34.dev", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "victim");
    WriteAll(dir / "victim" / "f", Text("victim"));
    WriteAll(dir / "cg.smg", BuildCramfs(c.root));
    const bool toFolder = c.root.type == 4;
    const fs::path target = c.dangling ? dir / "nowhere" : toFolder ? dir / "victim" : dir / "victim" / "f";
    fs::create_symlink(target, dir / c.name);
    try {
      Extract(dir / "cg.smg", 34);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const platform::BlockedEntry& e) {
      EXPECT_EQ(e.obstacle(), platform::Obstacle::Link) << c.what;
      EXPECT_EQ(e.path(), dir / c.name) << c.what;
      EXPECT_EQ(e.Describe(), "File access denied: " + (dir / c.name).string() + " (" + kLinkDetail + ")") << c.what;
    }
    EXPECT_EQ(ReadAll(dir / "victim" / "f"), Text("victim")) << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "victim"), fs::directory_iterator()), 1) << c.what;
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << c.what;
  }
}

// Where the root goes, what stands there is moved aside whole, never written over: for a
// root that is a file or a device anything at its name, for a root folder anything but an
// empty folder. Only the name the root is written under is looked at.
TEST_P(UsedDisk, WhatStandsWhereTheRootGoesIsMovedAsideNeverReplaced) {
  const CramfsNode folder = Dir("", {RegularFile("f", Text("from the image"))});
  const CramfsNode file = RegularFile("", Text("from the image"));
  const CramfsNode device = Special("", 2, 0x105);
  struct Case {
    const char* what;
    CramfsNode root;
    std::vector<std::pair<std::string, std::optional<Bytes>>> before;  // relative path, content (none: a folder)
    const char* aside;                                                 // "": nothing moves
  } cases[] = {
      {"a file root, the user's file there", file, {{"rootCG5", Text("mine")}}, "rootCG5.1"},
      {"a file root, the user's file there and .1 taken",
       file,
       {{"rootCG5", Text("mine")}, {"rootCG5.1", Text("older")}},
       "rootCG5.2"},
      {"a file root, an empty file there", file, {{"rootCG5", Bytes{}}}, "rootCG5.1"},
      {"a file root, an empty folder there", file, {{"rootCG5", std::nullopt}}, "rootCG5.1"},
      {"a file root, nothing there", file, {}, ""},
      {"a device root, the user's file at its .dev, a tree beside it",
       device,
       {{"rootCG5.dev", Text("mine")}, {"rootCG5", std::nullopt}, {"rootCG5/kept", Text("tree")}},
       "rootCG5.dev.1"},
      {"a folder root, the user's file there", folder, {{"rootCG5", Text("mine")}}, "rootCG5.1"},
      {"a folder root, an empty folder there", folder, {{"rootCG5", std::nullopt}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteAll(dir / "cg.smg", BuildCramfs(c.root));
    for (const auto& [path, content] : c.before)
      if (content)
        WriteAll(dir / path, *content);
      else
        fs::create_directory(dir / path);
    const Tree before = Snapshot(dir.path());
    const std::string written = c.root.type == 4 || c.root.type == 8 ? "rootCG5" : "rootCG5.dev";

    Reports reports = Extract(dir / "cg.smg", 5);

    EXPECT_EQ(reports.written, dir / written);
    EXPECT_EQ(reports.movedAside, *c.aside ? dir / c.aside : fs::path());
    using Calls = std::vector<std::pair<fs::path, fs::path>>;
    EXPECT_EQ(reports.movedAsideCalls, (*c.aside ? Calls{{dir / written, dir / c.aside}} : Calls{}));
    // Everything that was there still is, under its own name or, for what stood where the
    // root goes, under the name it was moved to.
    const Tree after = Snapshot(dir.path());
    for (const auto& [path, content] : before) {
      std::string now = path;
      if (*c.aside && (path == written || path.starts_with(written + "/"))) now = c.aside + path.substr(written.size());
      ASSERT_EQ(after.count(now), 1u) << path;
      EXPECT_EQ(after.at(now), content) << path;
    }
    EXPECT_EQ(after.at(c.root.type == 4 ? written + "/f" : written),
              (c.root.type == 2 ? Bytes{5, 1, 0, 0} : Text("from the image")));
    EXPECT_TRUE(reports.warnings.empty());
  }
}

TEST_P(UsedDisk, AnotherRunAtWorkInTheRootFolderTurnsTheExtractionAway) {
  TempDir dir;
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", {RegularFile("f", Text("f"))})));
  {
    platform::FolderHandle other = platform::FolderHandle::OpenRoot(dir.path(), "rootCG5");
    other.Lock();
    EXPECT_THROW(Extract(dir / "cg.smg", 5), platform::FolderBusy);
    EXPECT_TRUE(fs::is_empty(dir / "rootCG5"));
  }
  Extract(dir / "cg.smg", 5);
  EXPECT_EQ(ReadAll(dir / "rootCG5" / "f"), Text("f"));
}

TEST_P(UsedDisk, NameTooLongForTheHostIsSkippedAndTheRestWritten) {
  CORVANE_LINUX_ONLY(test::kNoMkfs);
  // mkfs.cramfs takes names of 252 bytes; with ".dev" a FIFO's stand-in would need 256.
  TempDir dir;
  const std::string longName(252, 'f');
  fs::create_directories(dir / "src" / "dir");
  test::MakeFifo(dir / "src" / longName, 0644);
  test::MakeFifo(dir / "src" / "dir" / longName, 0644);
  WriteAll(dir / "src" / "dir" / "g after", Text("g"));
  WriteAll(dir / "src" / "z after", Text("z"));
  WriteAll(dir / "src" / longName.substr(0, 251), Text("a long name that fits"));
  MakeCramfs(dir / "src", dir / "cg.smg");

  Reports reports = Extract(dir / "cg.smg", 8);

  const std::string root = (dir / "rootCG8").string();
  const std::string detail = ": the name is longer than this system allows";
  EXPECT_EQ(reports.warnings, (Warnings{{"Name too long", "skipped " + root + "/dir/" + longName + ".dev" + detail},
                                        {"Name too long", "skipped " + root + "/" + longName + ".dev" + detail}}));
  Tree expected;
  expected["dir"] = std::nullopt;
  expected["dir/g after"] = Text("g");
  expected["z after"] = Text("z");
  expected[longName.substr(0, 251)] = Text("a long name that fits");
  EXPECT_EQ(DiffTrees(expected, Snapshot(dir / "rootCG8")), "");
  EXPECT_EQ(reports.progress.back(), 100);
  EXPECT_EQ(reports.skippedCount, 2u);
}

TEST_P(UsedDisk, NamesFromTheImageAreEscapedInEveryMessage) {
  CORVANE_LINUX_ONLY("Windows takes no control characters in file names");
  const std::string forged = "a/\x1b[2J\x07\nerror: fake";
  const std::string red = "\x1b[31mred\n";
  const std::string title = "bad\x1b]0;title\x07\xff";
  Bytes damaged = ZlibStream(Text("page"));
  damaged.back() ^= 1;
  TempDir dir;
  fs::create_directories(dir / "SMG\n");
  // A FIFO and a file whose name is the FIFO's stand-in: the second is not written.
  std::vector<CramfsNode> entries = {RegularFile(forged, Text("x")), Special(red, 1, 0),
                                     RegularFile(red + ".dev", Text("y")), RawFile(title, 4, {damaged})};
  WriteAll(dir / "SMG\n" / "cg.smg", BuildCramfs(Dir("", entries)));

  const Reports reports = Extract(dir / "SMG\n" / "cg.smg", 1);

  const std::string root = dir.path().string() + "/SMG\\x0A/rootCG1";
  EXPECT_EQ(reports.warnings,
            (Warnings{{"Invalid name", "skipped the entry named \"a/\\x1B[2J\\x07\\x0Aerror: fake\" in " + root}}));
  EXPECT_EQ(reports.incomplete,
            (Warnings{{root + "/\\x1B[31mred\\x0A.dev",
                       "not written: \\x1B[31mred\\x0A.dev holds the FIFO \\x1B[31mred\\x0A of the image already"}}));
  ASSERT_EQ(reports.damaged.size(), 1u);
  EXPECT_EQ(reports.damaged[0].first, root + "/bad\\x1B]0;title\\x07\\xFF");
  EXPECT_TRUE(reports.damaged[0].second.starts_with("page 1: incorrect data check (stored at offset "))
      << reports.damaged[0].second;
  for (const auto& [path, reason] : reports.incomplete) EXPECT_TRUE(OneCleanLine(path + reason));
  for (const auto& [path, reason] : reports.damaged) EXPECT_TRUE(OneCleanLine(path + reason));
  for (const auto& [t, text] : reports.warnings) EXPECT_TRUE(OneCleanLine(text)) << text;

  // An image too short to be one names its path escaped too.
  WriteAll(dir / "SMG\n" / "short\x1b.smg", Bytes(10, 0));
  try {
    Extract(dir / "SMG\n" / "short\x1b.smg", 1);
    ADD_FAILURE() << "no error";
  } catch (const vdecsmg::CramfsError& e) {
    EXPECT_TRUE(OneCleanLine(e.what())) << e.what();
  }
}

TEST_P(UsedDisk, AFifoOrAFolderAsTheImageIsRefusedAtOnce) {
  CORVANE_LINUX_ONLY(test::kNoFifos);
  TempDir dir;
  test::MakeFifo(dir / "fifo.smg", 0644);
  fs::create_directory(dir / "folder.smg");
  for (const char* name : {"fifo.smg", "folder.smg"}) {
    try {
      Extract(dir / name, 1);
      ADD_FAILURE() << name << ": no error";
    } catch (const platform::IoError& e) {
      EXPECT_EQ(e.code(), platform::kFileAccessDenied) << name;
      EXPECT_EQ(e.path(), dir / name) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "rootCG1")) << name;
  }
}

}  // namespace
}  // namespace corvane::test
