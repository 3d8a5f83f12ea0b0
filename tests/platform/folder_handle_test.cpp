/*
 * Checks work done by name inside an opened folder: which folders may be opened or made, what
 * happens to an entry already standing at a name, how earlier work is moved aside and how locks
 * keep runs apart. A handle comes from OpenRoot, which makes a missing folder and refuses a link,
 * or from OpenChosen, which follows one; later calls take names below it. ObstacleOf reduces a
 * refusal to its Obstacle, and the tests then look at the disk to see what was left alone. Where
 * ownership or modes decide, the action runs under RunUnprivileged, since root passes over mode
 * bits.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/folder_handle.h"
#include "support/host.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

// Gives nullopt when the action runs through, so a refusal that fails to come shows as a mismatch.
// Only BlockedEntry is caught; an error of another type leaves the helper and fails the test.
std::optional<Obstacle> ObstacleOf(auto&& action) {
  try {
    action();
  } catch (const BlockedEntry& e) {
    return e.obstacle();
  }
  return std::nullopt;
}

// Closes the file before returning, so that the caller can read it back in the next statement.
void Write(File&& file, const Bytes& bytes) {
  file.Write(bytes.data(), bytes.size());
  file.Close();
}

TEST(FolderHandle, RootIsMadeOnceAndReused) {
  TempDir dir;
  { Write(FolderHandle::OpenRoot(dir.path(), "SMG").CreateFile("a"), {1, 2}); }
  // The handle that made the folder is gone by now, so this call meets an existing "SMG" and must
  // keep the file in it.
  FolderHandle again = FolderHandle::OpenRoot(dir.path(), "SMG");
  EXPECT_EQ(again.Path(), dir / "SMG");
  EXPECT_EQ(test::ReadAll(dir / "SMG" / "a"), (Bytes{1, 2}));
}

TEST(FolderHandle, RootThatIsAFileIsRefusedAndKept) {
  TempDir dir;
  test::WriteAll(dir / "rootCG34", {7});
  // The name is taken by a regular file. OpenRoot must neither replace it nor write to it, hence
  // the look at its content afterwards.
  EXPECT_EQ(ObstacleOf([&] { FolderHandle::OpenRoot(dir.path(), "rootCG34"); }), Obstacle::NotFolder);
  EXPECT_EQ(test::ReadAll(dir / "rootCG34"), Bytes{7});
}

TEST(FolderHandle, RootThatIsALinkIsRefusedBeforeAnythingIsWritten) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "SMG");
  // The link leads to a real folder, so an open that followed it would succeed and later files
  // would land in "elsewhere".
  EXPECT_EQ(ObstacleOf([&] { FolderHandle::OpenRoot(dir.path(), "SMG"); }), Obstacle::Link);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  try {
    FolderHandle::OpenRoot(dir.path(), "SMG");
  } catch (const BlockedEntry& e) {
    EXPECT_EQ(e.code(), kFileAccessDenied);
    EXPECT_EQ(e.path(), dir / "SMG");
    EXPECT_NE(e.Describe().find("symbolic link"), std::string::npos) << e.Describe();
  }
}

TEST(FolderHandle, ChildFolderLinkIsNeverFollowed) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  fs::create_directory(dir / "victim");
  // OpenRoot has to come first: it makes "out", in which the link is then placed.
  FolderHandle root = FolderHandle::OpenRoot(dir.path(), "out");
  fs::create_directory_symlink(dir / "victim", dir / "out" / "sub");
  // Folder makes what is missing and Existing does not, so each has its own way to the open and is
  // checked against the link separately.
  EXPECT_EQ(ObstacleOf([&] { root.Folder("sub"); }), Obstacle::Link);
  EXPECT_EQ(ObstacleOf([&] { root.Existing("sub"); }), Obstacle::Link);
  EXPECT_TRUE(fs::is_empty(dir / "victim"));
  // The same handle goes on working after the two refusals.
  FolderHandle made = root.Folder("made");
  Write(made.CreateFile("f"), {5});
  EXPECT_EQ(test::ReadAll(dir / "out" / "made" / "f"), Bytes{5});
}

// (A link there is never followed: ChildFolderLinkIsNeverFollowed.)
TEST(FolderHandle, ExistingFolderIsOpenedButNeverMade) {
  TempDir dir;
  FolderHandle root = FolderHandle::OpenChosen(dir.path());
  fs::create_directory(dir / "real");
  test::WriteAll(dir / "real" / "f", {1});
  test::WriteAll(dir / "file", {2});

  // Remove answers true when it took something away, which also shows that Existing gave a handle
  // on the right folder.
  EXPECT_TRUE(root.Existing("real").Remove("f"));
  EXPECT_FALSE(fs::exists(dir / "real" / "f"));
  EXPECT_EQ(ObstacleOf([&] { root.Existing("file"); }), Obstacle::NotFolder);
  try {
    root.Existing("missing");
    FAIL() << "a missing folder was opened";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kFileNotFound);
    EXPECT_EQ(e.path(), dir / "missing");
  }
  // The error alone would not prove it: a call that made the folder and then failed would leave it
  // behind.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(FolderHandle, CreateFileLeavesAFolderAsItIsAndTakesNoNameTooLong) {
  TempDir dir;
  FolderHandle root = FolderHandle::OpenRoot(dir.path(), "out");
  fs::create_directory(dir / "out" / "folder");
  test::WriteAll(dir / "out" / "folder" / "f", {1});
  EXPECT_EQ(ObstacleOf([&] { root.CreateFile("folder"); }), Obstacle::NotRegular);
  EXPECT_EQ(test::ReadAll(dir / "out" / "folder" / "f"), Bytes{1});
  // 300 characters exceed the 255 that common file systems allow for a single name.
  EXPECT_EQ(ObstacleOf([&] { root.CreateFile(std::string(300, 'n')); }), Obstacle::NameTooLong);
}

TEST(FolderHandle, CreateFileLeavesLinksAndFifosAsTheyAre) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  FolderHandle root = FolderHandle::OpenRoot(dir.path(), "out");
  test::WriteAll(dir / "victim", {1, 2, 3});
  fs::create_symlink(dir / "victim", dir / "out" / "link");
  fs::create_symlink(dir / "nowhere", dir / "out" / "dangling");
  test::MakeFifo(dir / "out" / "fifo");
  struct Case {
    const char* name;
    Obstacle obstacle;
  } cases[] = {{"link", Obstacle::Link}, {"dangling", Obstacle::Link}, {"fifo", Obstacle::NotRegular}};
  // A link is refused whether or not its target exists. Following "link" would empty "victim", and
  // following "dangling" would create "nowhere"; the checks below look for both.
  for (const Case& c : cases) EXPECT_EQ(ObstacleOf([&] { root.CreateFile(c.name); }), c.obstacle) << c.name;
  EXPECT_EQ(test::ReadAll(dir / "victim"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(fs::is_fifo(dir / "out" / "fifo"));
}

TEST(FolderHandle, CreateFileEmptiesAFileButSparesItsOtherNames) {
  TempDir dir;
  FolderHandle root = FolderHandle::OpenRoot(dir.path(), "out");
  test::WriteAll(dir / "out" / "plain", {1, 2, 3});
  test::WriteAll(dir / "kept", {4, 5, 6});
  fs::create_hard_link(dir / "kept", dir / "out" / "hard");
  Write(root.CreateFile("plain"), {9});
  // "hard" and "kept" are two names of one file, so emptying it in place would also destroy what
  // "kept" shows. The name in "out" must end up with a file of its own, whereas "plain" has no
  // second name to spare.
  Write(root.CreateFile("hard"), {8});
  EXPECT_EQ(test::ReadAll(dir / "out" / "plain"), Bytes{9});
  EXPECT_EQ(test::ReadAll(dir / "out" / "hard"), Bytes{8});
  EXPECT_EQ(test::ReadAll(dir / "kept"), (Bytes{4, 5, 6}));
}

TEST(FolderHandle, ReadOnlyFilesAreReplacedOnlyWhenAsked) {
  CORVANE_LINUX_ONLY(test::kNoOtherUser);
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  fs::create_directory(dir / "out");
  // Replacing a file takes write permission on the folder, not on the file. The folder is opened
  // to everyone so that the read-only file alone stands in the way.
  fs::permissions(dir / "out", fs::perms::all);
  test::WriteAll(dir / "out" / "ro", {1});
  test::SetMode(dir / "out" / "ro", 0444);
  // The file belongs to the user that RunUnprivileged runs as, yet mode 0444 denies writing to its
  // owner too.
  test::SetOwner(dir / "out" / "ro", 65534, 65534);
  // Refusal is what CreateFile does by default; the code is handed out as the result, and 0 would
  // mean that the file was opened.
  const int refused = test::RunUnprivileged([&] {
    try {
      FolderHandle::OpenRoot(dir.path(), "out").CreateFile("ro");
    } catch (const IoError& e) {
      return e.code();
    }
    return 0;
  });
  EXPECT_EQ(refused, kFileAccessDenied);
  EXPECT_EQ(test::ReadAll(dir / "out" / "ro"), Bytes{1});
  const int replaced = test::RunUnprivileged([&] {
    // With Replace, the same user in the same folder succeeds. The byte 2 read back below shows
    // that the new content stands under the old name.
    File f = FolderHandle::OpenRoot(dir.path(), "out").CreateFile("ro", 0666, FolderHandle::ReadOnlyFile::Replace);
    std::uint8_t b = 2;
    f.Write(&b, 1);
    f.Close();
    return 0;
  });
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(test::ReadAll(dir / "out" / "ro"), Bytes{2});
}

TEST(FolderHandle, RootInAReadOnlyPlaceNamesTheFolderItCouldNotMake) {
  CORVANE_LINUX_ONLY(test::kNoOtherUser);
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  fs::create_directory(dir / "ro");
  // Mode 0555: the folder can be entered and listed, but nothing can be made in it.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const int code = test::RunUnprivileged([&] {
    try {
      FolderHandle::OpenRoot(dir / "ro", "SMG");
    } catch (const IoError& e) {
      // Path and code are checked through one number: 99 stands for an error naming another path,
      // 0 for no error.
      return e.path() == dir / "ro" / "SMG" ? e.code() : 99;
    }
    return 0;
  });
  EXPECT_EQ(code, kFileAccessDenied);
}

TEST(FolderHandle, ChosenFolderIsOpenedAsItIs) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "chosen");
  // Unlike OpenRoot, OpenChosen follows a link, so the file must appear in "real".
  Write(FolderHandle::OpenChosen(dir / "chosen").CreateFile("f"), {3});
  EXPECT_EQ(test::ReadAll(dir / "real" / "f"), Bytes{3});
  test::WriteAll(dir / "file", {1});
  EXPECT_THROW(FolderHandle::OpenChosen(dir / "file"), IoError);
}

TEST(FolderHandle, RemoveTakesTheLinkNotItsTarget) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  FolderHandle root = FolderHandle::OpenRoot(dir.path(), "out");
  test::WriteAll(dir / "victim", {1});
  fs::create_symlink(dir / "victim", dir / "out" / "link");
  EXPECT_TRUE(root.Remove("link"));
  // A second removal finds nothing and answers false instead of throwing.
  EXPECT_FALSE(root.Remove("link"));
  EXPECT_EQ(test::ReadAll(dir / "victim"), Bytes{1});
}

// The permission bits; 01000000 when nothing stands there.
unsigned ModeOf(const fs::path& path) {
  const unsigned mode = test::ModeOf(path);
  // 01000000 lies outside the 07777 mask, so a missing entry cannot be mistaken for one with mode
  // 0000, which is a valid expectation below.
  return mode != 0 ? mode & 07777 : 01000000;
}

TEST(FolderHandle, WorkFolderIsWritableForItsOwnerWhateverAnEarlierRunLeft) {
  CORVANE_LINUX_ONLY(test::kNoOtherUser);
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  fs::create_directory(dir / "out");
  // The unprivileged user owns "out", so it can make the folder of the "new" case there.
  test::SetOwner(dir / "out", 65534, 65534);
  struct Case {
    const char* name;
    int mode;  // of the folder left there; -1: none
  } cases[] = {{"new", -1}, {"read-only", 0555}, {"unreadable", 0000}, {"search only", 0111}, {"open", 0777}};
  for (const Case& c : cases) {
    if (c.mode >= 0) {
      fs::create_directory(dir / "out" / c.name);
      test::SetOwner(dir / "out" / c.name, 65534, 65534);
      test::SetMode(dir / "out" / c.name, static_cast<unsigned>(c.mode));
    }
    // As the owner without privileges, so that the modes bite.
    const int rc = test::RunUnprivileged([&] {
      FolderHandle folder = FolderHandle::OpenChosen(dir / "out").WorkFolder(c.name);
      Write(folder.CreateFile("f"), {1});
      return 0;
    });
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(test::ReadAll(dir / "out" / c.name / "f"), Bytes{1}) << c.name;
    // WorkFolder adds the owner's bits and keeps the others: 0555 becomes 0755, 0111 becomes 0711,
    // and 0777 stays. A folder made anew gets 0700.
    const unsigned expected = c.mode < 0 ? 0700 : (static_cast<unsigned>(c.mode) | 0700);
    EXPECT_EQ(ModeOf(dir / "out" / c.name), expected) << c.name;
  }
}

TEST(FolderHandle, CreateFileGivesExactModesOnlyWhenAsked) {
  CORVANE_LINUX_ONLY(test::kNoModes);
  TempDir dir;
  FolderHandle root = FolderHandle::OpenRoot(dir.path(), "out");
  test::WriteAll(dir / "out" / "old", {1});
  test::SetMode(dir / "out" / "old", 0600);
  test::WriteAll(dir / "kept", {2});
  // A second name for "kept": the "hard" case must change neither the mode nor the content seen
  // through the first one.
  fs::create_hard_link(dir / "kept", dir / "out" / "hard");
  const unsigned keptMode = ModeOf(dir / "kept");
  // With umask 077, 0755 comes down to 0700. The Exact and LessUmask cases therefore give
  // different results for the same requested mode.
  const unsigned old = test::SetUmask(077);
  struct Case {
    const char* name;
    unsigned mode;
    FolderHandle::ModeRule rule;
    unsigned expected;
  } cases[] = {
      {"new", 0755, FolderHandle::ModeRule::Exact, 0755},
      {"new less umask", 0755, FolderHandle::ModeRule::LessUmask, 0700},
      {"old", 0444, FolderHandle::ModeRule::Exact, 0444},
      {"hard", 0640, FolderHandle::ModeRule::Exact, 0640},
      {"no bits", 0000, FolderHandle::ModeRule::Exact, 0000},
  };
  for (const Case& c : cases) {
    File f = root.CreateFile(c.name, c.mode, FolderHandle::ReadOnlyFile::Refuse, c.rule);
    Write(std::move(f), {7});  // the handle stays writable, whatever the mode
    EXPECT_EQ(ModeOf(dir / "out" / c.name), c.expected) << c.name;
    EXPECT_EQ(test::ReadAll(dir / "out" / c.name), Bytes{7}) << c.name;
  }
  // The umask belongs to the whole process, so it is put back for the tests that follow.
  test::SetUmask(old);
  EXPECT_EQ(ModeOf(dir / "kept"), keptMode);
  EXPECT_EQ(test::ReadAll(dir / "kept"), Bytes{2});
}

TEST(FolderHandle, WorkFolderNeverChangesWhatALinkPointsAt) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  fs::create_directory(dir / "victim");
  // 0500 lacks the owner's write bit, which WorkFolder would add. If it followed the link, the
  // mode would read 0700 at the end.
  test::SetMode(dir / "victim", 0500);
  FolderHandle root = FolderHandle::OpenRoot(dir.path(), "out");
  fs::create_directory_symlink(dir / "victim", dir / "out" / "link");
  test::WriteAll(dir / "out" / "file", {1});
  EXPECT_EQ(ObstacleOf([&] { root.WorkFolder("link"); }), Obstacle::Link);
  EXPECT_EQ(ObstacleOf([&] { root.WorkFolder("file"); }), Obstacle::NotFolder);
  EXPECT_EQ(ObstacleOf([&] { root.WorkFolder(std::string(300, 'n')); }), Obstacle::NameTooLong);
  EXPECT_EQ(ModeOf(dir / "victim"), 0500u);
  EXPECT_EQ(test::ReadAll(dir / "out" / "file"), Bytes{1});
}

// What counts as earlier work depends on what the caller is to write there: a folder
// holding anything always does; an empty folder only where a file is to go; a file, a
// FIFO and the like wherever the caller says a folder or a file goes, never for UsedFolder.
TEST(FolderHandle, EarlierWorkGoesAsideWholeToTheFirstFreeNumber) {
  using Earlier = FolderHandle::EarlierWork;
  TempDir dir;
  FolderHandle parent = FolderHandle::OpenChosen(dir.path());
  using Aside = std::optional<std::string>;
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir);
    // The expected result for each kind of EarlierWork: the name the entry was moved to, or
    // nothing when it stays. An empty folder, for instance, moves to "root.1" only under
    // AnythingStanding.
    Aside usedFolder, notAnEmptyFolder, anythingStanding;
    const char* linuxOnly = nullptr;  // why the case needs Linux
  } cases[] = {
      {"nothing there", [](const fs::path&) {}, {}, {}, {}},
      {"an empty folder", [](const fs::path& d) { fs::create_directory(d / "root"); }, {}, {}, "root.1"},
      {"a file", [](const fs::path& d) { test::WriteAll(d / "root", {1}); }, {}, "root.1", "root.1"},
      {"an empty file", [](const fs::path& d) { test::WriteAll(d / "root", {}); }, {}, "root.1", "root.1"},
      {"a FIFO", [](const fs::path& d) { test::MakeFifo(d / "root", 0644); }, {}, "root.1", "root.1", test::kNoFifos},
      {"a folder with a file",
       [](const fs::path& d) {
         fs::create_directory(d / "root");
         test::WriteAll(d / "root" / "f", {2});
       },
       "root.1", "root.1", "root.1"},
      {"a folder with an empty folder, its name taken up to .2",
       [](const fs::path& d) {
         // The empty folder inside is enough to make "root" used. "root.1" is taken by a folder
         // and "root.2" by a file; both block their number, so "root.3" is the first free one.
         fs::create_directories(d / "root" / "empty");
         fs::create_directory(d / "root.1");
         test::WriteAll(d / "root.2", {3});
       },
       "root.3", "root.3", "root.3"},
      {"an unreadable folder with a file",
       [](const fs::path& d) {
         fs::create_directory(d / "root");
         test::WriteAll(d / "root" / "f", {4});
         // With no permissions left, the folder's content cannot be seen until its owner gives
         // itself access, so the move has to cope with that first.
         fs::permissions(d / "root", fs::perms::none);
       },
       "root.1", "root.1", "root.1", test::kNoModes},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.linuxOnly != nullptr) {
      std::cout << "(case skipped: " << c.what << ": Linux only: " << c.linuxOnly << ")\n";
      continue;
    }
#endif
    for (Earlier earlier : {Earlier::UsedFolder, Earlier::NotAnEmptyFolder, Earlier::AnythingStanding}) {
      SCOPED_TRACE(std::string(c.what) + ", earlier work " + std::to_string(static_cast<int>(earlier)));
      // Each round starts from an empty parent. The round before may have left a folder without
      // permissions, which remove_all could not enter, so the owner's rights are added first.
      for (const auto& e : fs::directory_iterator(dir.path())) {
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(e.path());
      }
      c.make(dir.path());
      const Aside& aside = earlier == Earlier::UsedFolder         ? c.usedFolder
                           : earlier == Earlier::NotAnEmptyFolder ? c.notAnEmptyFolder
                                                                  : c.anythingStanding;
      // symlink_status reports on the entry itself without following links, and gives not_found
      // rather than an error when nothing is there.
      const auto before = fs::symlink_status(dir / "root").type();
      const fs::perms mode = fs::symlink_status(dir / "root").permissions();
      bool empty = true;
      if (before == fs::file_type::directory) {
        // Looking inside may need more rights than the folder grants. They are added for the look
        // and then taken back, so that MoveAsideIfUsed meets the folder with its original mode.
        fs::permissions(dir / "root", fs::perms::owner_all, fs::perm_options::add);
        empty = fs::is_empty(dir / "root");
        fs::permissions(dir / "root", mode);
      }
      const Bytes content = before == fs::file_type::regular ? test::ReadAll(dir / "root") : Bytes{};
      // The empty second argument means that no caller's test is asked, so the outcome rests on
      // the entry and the kind of earlier work alone.
      EXPECT_EQ(parent.MoveAsideIfUsed("root", {}, earlier), aside);
      if (aside) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "root")));
        EXPECT_EQ(fs::symlink_status(dir / *aside).type(), before);
        if (before == fs::file_type::regular) {
          EXPECT_EQ(test::ReadAll(dir / *aside), content);
        }
        // Files and FIFOs are done here; the mode and emptiness checks below are for folders. The
        // continue goes on to the next kind of earlier work for the same case.
        if (before != fs::file_type::directory) continue;
        EXPECT_EQ(fs::symlink_status(dir / *aside).permissions(), mode);  // as it was, also when it had to be opened
        fs::permissions(dir / *aside, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(fs::is_empty(dir / *aside), empty);  // whole
      } else {
        EXPECT_EQ(fs::symlink_status(dir / "root").type(), before);
      }
    }
  }
}

// The caller may find what a used folder holds to be its own: then it stays, and the
// test saw it through the handle, locked, with links in it shown as links (where the host
// makes links).
TEST(FolderHandle, AUsedFolderTheCallerCallsItsOwnStays) {
  TempDir dir;
  FolderHandle parent = FolderHandle::OpenChosen(dir.path());
  fs::create_directory(dir / "root");
  test::WriteAll(dir / "root" / "mine", {1, 2});
  if (test::kHostMakesLinks) fs::create_symlink(dir / "root" / "mine", dir / "root" / "link");
  std::vector<std::string> seen;
  // The callback decides: true keeps the folder and gives nullopt, false lets it go aside, as the
  // call at the end of the test shows.
  EXPECT_EQ(parent.MoveAsideIfUsed("root",
                                   [&](const FolderHandle& folder) {
                                     // Existing opens a second handle on the same folder. Its Lock
                                     // fails even within this process, which shows that
                                     // MoveAsideIfUsed holds the lock while the callback runs.
                                     EXPECT_THROW(parent.Existing("root").Lock(), FolderBusy);
                                     for (const FolderEntry& e : folder.Entries()) {
                                       // Appended piece by piece: GCC 12 sees a false overlap in " " + text when
                                       // optimising.
                                       std::string line = e.name;
                                       line += ' ';
                                       // A link is written down by its kind, since its size would
                                       // say nothing about the file it points to.
                                       line += e.kind == FileKind::Link ? std::string("link") : std::to_string(e.size);
                                       seen.push_back(std::move(line));
                                     }
                                     Bytes two(2);
                                     EXPECT_EQ(folder.OpenFile("mine").ReadAt(0, two.data(), 2), 2u);
                                     EXPECT_EQ(two, (Bytes{1, 2}));
                                     if (test::kHostMakesLinks) {
                                       EXPECT_EQ(ObstacleOf([&] { folder.OpenFile("link"); }), Obstacle::Link);
                                     }
                                     return true;
                                   }),
            std::nullopt);
  // A folder lists its entries in no fixed order, so they are sorted before the comparison.
  std::sort(seen.begin(), seen.end());
  const std::vector<std::string> expected =
      test::kHostMakesLinks ? std::vector<std::string>{"link link", "mine 2"} : std::vector<std::string>{"mine 2"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(parent.MoveAsideIfUsed("root", [](const FolderHandle&) { return false; }), "root.1");
}

TEST(FolderHandle, AFolderALinkStandsForIsNeverMoved) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  FolderHandle parent = FolderHandle::OpenChosen(dir.path());
  fs::create_directory(dir / "victim");
  test::WriteAll(dir / "victim" / "f", {1});
  fs::create_directory_symlink(dir / "victim", dir / "link");
  // Moving the link would leave the folder behind it untouched, yet it still counts as an
  // obstacle: the link stays and no number is used up.
  EXPECT_EQ(ObstacleOf([&] { parent.MoveAsideIfUsed("link"); }), Obstacle::Link);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_FALSE(fs::exists(dir / "link.1"));
}

TEST(FolderHandle, AFolderAnotherRunHoldsIsNeverMoved) {
  TempDir dir;
  FolderHandle parent = FolderHandle::OpenChosen(dir.path());
  fs::create_directory(dir / "busy");
  test::WriteAll(dir / "busy" / "f", {2});
  // This handle must live until the end of the test, as its lock is what turns the move away.
  FolderHandle held = parent.Existing("busy");
  held.Lock();
  EXPECT_THROW(parent.MoveAsideIfUsed("busy"), FolderBusy);
  EXPECT_TRUE(fs::exists(dir / "busy" / "f"));
  EXPECT_FALSE(fs::exists(dir / "busy.1"));
}

TEST(FolderHandle, OneRunAtATime) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  {
    // The inner block limits the life of both handles. Nothing unlocks explicitly: the lock goes
    // with its handle, and "later" can then take it.
    FolderHandle first = FolderHandle::OpenRoot(dir.path(), "SMG");
    first.Lock();
    FolderHandle second = FolderHandle::OpenRoot(dir.path(), "SMG");
    try {
      // A different handle in the same process is refused, so the lock is tied to the handle and
      // not to the process.
      second.Lock();
      FAIL() << "a second lock on the same folder was granted";
    } catch (const FolderBusy& e) {
      EXPECT_EQ(e.folder(), dir / "SMG");
      EXPECT_NE(std::string(e.what()).find("at work in"), std::string::npos);
    }
  }
  FolderHandle later = FolderHandle::OpenRoot(dir.path(), "SMG");
  EXPECT_NO_THROW(later.Lock());
}

TEST(FolderHandle, AnotherProcessIsTurnedAwayTheSameWay) {
  CORVANE_LINUX_ONLY(test::kNoOtherUser);
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  FolderHandle first = FolderHandle::OpenRoot(dir.path(), "SMG");
  first.Lock();
  // The number tells the outcomes apart: 0 the lock was granted, 1 FolderBusy as wanted, 2 any
  // other exception.
  EXPECT_EQ(test::RunUnprivileged([&] {
              try {
                FolderHandle::OpenRoot(dir.path(), "SMG").Lock();
              } catch (const FolderBusy&) {
                return 1;
              } catch (...) {
                return 2;
              }
              return 0;
            }),
            1);
}

TEST(FolderHandle, ReadersShareTheFolderButNotWithAWriter) {
  using Kind = FolderHandle::LockKind;
  // Two writers are missing here because OneRunAtATime covers them through Lock() without an
  // argument. That default cannot be Shared, since its second lock is refused.
  struct Case {
    const char* what;
    Kind held;
    Kind wanted;
    bool granted;
  } const cases[] = {
      {"two readers", Kind::Shared, Kind::Shared, true},
      {"a writer while a reader works", Kind::Shared, Kind::Exclusive, false},
      {"a reader while a writer works", Kind::Exclusive, Kind::Shared, false},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that no lock or file of an earlier case plays a part.
    TempDir dir;
    FolderHandle first = FolderHandle::OpenRoot(dir.path(), "rootCG34");
    first.Lock(c.held);
    FolderHandle second = FolderHandle::OpenRoot(dir.path(), "rootCG34");
    bool granted = true;
    try {
      second.Lock(c.wanted);
    } catch (const FolderBusy&) {
      granted = false;
    }
    EXPECT_EQ(granted, c.granted) << c.what;
  }
}

// The iterator holds a descriptor of its own while it counts. It is included in every count and so
// cancels out when two counts are compared.
std::ptrdiff_t OpenDescriptors() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

// A listing broken off by its visit (an entry that cannot be looked at) leaves no
// descriptor of it open: the folder can be walked again and again.
TEST(FolderHandle, AListingThatThrowsLeavesNothingOpen) {
  CORVANE_LINUX_ONLY(test::kNoModes);
  TempDir dir;
  fs::create_directory(dir / "locked");
  test::WriteAll(dir / "locked" / "f", {1});
  fs::permissions(dir / "locked", fs::perms::owner_read);  // its names are read, its entries not looked at
  // Opened before the count is taken, so that the descriptor of this handle is part of both
  // counts.
  const FolderHandle folder = FolderHandle::OpenChosen(dir / "locked");
  const std::ptrdiff_t before = OpenDescriptors();
  {
    test::PermissionsBite bite;
    // Each run must fail and clean up by itself: one descriptor lost per run would make the second
    // count three higher.
    for (int run = 0; run < 3; ++run) EXPECT_THROW(folder.Entries(), IoError);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  // Full rights again, so that the TempDir can enter the folder and remove what is in it.
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

#ifndef _WIN32
// A listing the system refuses half way is an error naming the folder, never a short list
// taken for the whole. Linux lists a process's mapped files (/proc/PID/map_files) only to a
// reader that may trace it, and asks again on every read: the folder of a child is opened
// while the child may be traced, and read again after it has made itself untraceable.
TEST(FolderHandle, AListingTheSystemRefusesHalfWayIsAnError) {
  const int rc = test::RunUnprivileged([] {
    // Two pipes keep parent and child in step: the child reports each finished change through
    // "ready" and waits on "go" before it makes the second one.
    int go[2];
    int ready[2];
    // Results 10 and 11 mean that a pipe or the fork failed, before there was a listing to judge.
    if (::pipe(go) != 0 || ::pipe(ready) != 0) return 10;
    const pid_t child = ::fork();
    if (child < 0) return 11;
    if (child == 0) {
      // A process that changed its user is not dumpable until it says so.
      char c = 'x';
      if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0 || ::write(ready[1], &c, 1) != 1) ::_exit(1);
      // The child blocks here until the parent has made its first listing. Its second byte on
      // "ready" goes out only after it has become untraceable.
      if (::read(go[0], &c, 1) != 1 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || ::write(ready[1], &c, 1) != 1)
        ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    // Only the child writes ready and reads go: a child that ends early gives an end of file.
    ::close(ready[1]);
    ::close(go[0]);
    const fs::path maps = "/proc/" + std::to_string(child) + "/map_files";
    char c = 'x';
    // A read of 0 bytes means that the child ended without reporting; that becomes 4, and the
    // listings are skipped.
    int result = ::read(ready[0], &c, 1) == 1 ? 0 : 4;
    try {
      const FolderHandle folder = FolderHandle::OpenChosen(maps);
      // The first listing must find something. Otherwise an empty second one would not show
      // whether the system had refused it.
      if (result == 0 && folder.Entries().empty()) result = 3;
      // Waiting for the answer matters: without it the second listing might run while the child
      // can still be traced, and would succeed.
      if (result == 0 && (::write(go[1], &c, 1) != 1 || ::read(ready[0], &c, 1) != 1)) result = 4;
      if (result == 0) {
        try {
          // The same handle is read again, so the refusal comes from the listing and not from
          // opening the folder. Returning at all is the failure here, whatever the list holds.
          folder.Entries();
          result = 1;
        } catch (const IoError& e) {
          if (e.path() != maps || e.code() != kFileAccessDenied) result = 2;
        }
      }
    } catch (const IoError&) {
      // Errors from the opening or the first listing end up here as 5 and do not leave the lambda,
      // so the child is still killed and waited for below.
      result = 5;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(go[1]);
    return result;
  });
  EXPECT_EQ(rc, 0)
      << "1: the refused listing came back as if whole; 2: another error; 3, 5: the child's folder "
         "could not be listed at first; 4: the child did not become traceable or untraceable; 254: no user to run as";
}
#endif

}  // namespace
}  // namespace corvane::platform
