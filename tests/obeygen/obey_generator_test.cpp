/*
 * Tests the program's work without its window: OpenObeyFile backs up the old list and starts a new
 * one, ListRofsTree appends one listing of the ROFS folder, and CloseObeyFile completes the file.
 * The three share a TObeyGen, which holds the open file and the lister that reads folders. Most
 * tests build a small tree, run these steps and compare the bytes of ROFS.obey with the expected
 * text. Others plant links, take away permissions or make the lister fail, and check what is lost
 * and what stays untouched. The helpers for paths and characters are tested at the end.
 */
#include "obeygen/obey_generator.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "obey_tree.h"
#include "obeygen/obey_error.h"
#include "platform/path_text.h"
#include "support/host.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace obeygen {
namespace {

namespace fs = std::filesystem;
using corvane::test::TempDir;
using test::EntryLine;
using test::MakeTree;
using test::ObeyText;
using test::ReadText;

// One run of the program, driven without a window: start, presses, close. counts, when
// given, gets the number of files each press says it listed.
std::string RunProgram(const std::string& programFolder, int presses, FolderLister& lister,
                       std::vector<std::size_t>* counts = nullptr) {
  // The lister is passed by reference and must outlive the generator, so the callers own it.
  TObeyGen gen(lister);
  OpenObeyFile(gen, programFolder);
  for (int i = 0; i < presses; ++i) {
    std::size_t listed = ListRofsTree(gen, programFolder);
    if (counts) counts->push_back(listed);
  }
  // The list must be closed before it is read back, since lines may still wait in the buffer.
  CloseObeyFile(gen);
  return ReadText(corvane::platform::PathFromUtf8(ObeyPathsOf(programFolder).obeyFile));
}

std::string RunProgram(const std::string& programFolder, int presses = 1, std::vector<std::size_t>* counts = nullptr) {
  HostFolderLister lister;
  return RunProgram(programFolder, presses, lister, counts);
}

// Spells out a complete file instead of building it with EntryLine and ObeyText, so a mistake in
// those helpers cannot hide one in the program. An entry is the host path, four spaces and the
// path in the image, with backslashes.
TEST(ObeyGen, WorkedExample) {
  TempDir tmp;
  fs::path tools = tmp / "tools";
  MakeTree(tools / "ROFS", {"sys/bin/a.dll"});
  std::string expected = "rofsname=CG33.smg\r\nrofssize=0x40000000\r\nfile=" + tools.string() +
                         corvane::test::HostPath("/ROFS/sys/bin/a.dll") + "    \\sys\\bin\\a.dll\r\n";
  EXPECT_EQ(RunProgram(tools.string()), expected);
}

// Checks which files are listed and in what order: a folder's own files first, then its subfolders
// one whole subtree after another, both in byte order. A tree entry ending in "/" is a folder
// without files.
TEST(ObeyGen, TreesGiveTheirListings) {
  constexpr const char* kNoTrailingSpace = "Windows drops the spaces at the end of a name";
  constexpr const char* kNoCaseTwins = "a Windows folder holds no two names that differ only in case";
  struct Case {
    const char* what;
    std::vector<std::string> tree;
    std::vector<std::string> listed;  // in the order the lines must come
    const char* linuxOnly = nullptr;  // why the case needs Linux
  } cases[] = {
      {"empty ROFS", {}, {}},
      {"file directly inside", {"readme.txt"}, {"readme.txt"}},
      {"own files before subfolders", {"sys/bin/a.dll", "a.txt"}, {"a.txt", "sys/bin/a.dll"}},
      {"files first even when a folder sorts first", {"a/x.txt", "b.txt"}, {"b.txt", "a/x.txt"}},
      {"one subtree before the next", {"b/e.txt", "a/b/c.txt", "a/d.txt"}, {"a/d.txt", "a/b/c.txt", "b/e.txt"}},
      {"names with spaces, untrimmed",
       {"my docs/read me.txt", " lead.txt", "trail.txt "},
       {" lead.txt", "trail.txt ", "my docs/read me.txt"},
       kNoTrailingSpace},
      {"names with spaces inside and in front",
       {"my docs/read me.txt", " lead.txt"},
       {" lead.txt", "my docs/read me.txt"}},
      {"byte order",
       {"b.txt", "B.txt", "a.txt", "_.txt", "z.txt", "\xc3\xa9.txt"},
       {"B.txt", "_.txt", "a.txt", "b.txt", "z.txt", "\xc3\xa9.txt"},
       kNoCaseTwins},
      {"folders in byte order", {"b/1", "B/2", "\xc3\xa9/3", "a/4"}, {"B/2", "a/4", "b/1", "\xc3\xa9/3"}, kNoCaseTwins},
      {"byte order, one name of each case",
       {"b.txt", "C.txt", "a/1", "_.txt", "\xc3\xa9.txt"},
       {"C.txt", "_.txt", "b.txt", "\xc3\xa9.txt", "a/1"}},
      {"empty folders leave no trace", {"empty/", "deep/er/", "x.txt"}, {"x.txt"}},
      {"hidden files", {".hidden", ".dir/f"}, {".hidden", ".dir/f"}},
      {"names outside ASCII", {"字体/宋体.ttf", "résumé.txt"}, {"résumé.txt", "字体/宋体.ttf"}},
  };
  // The program folder's own name matters for where the image path starts.
  for (const char* folderName : {"tools", "工具 箱"}) {
    // The second folder name has a space and characters of several bytes, so a cut counted in
    // bytes or a split at spaces would spoil the image paths.
    for (const Case& c : cases) {
#ifdef _WIN32
      if (c.linuxOnly != nullptr) {
        std::cout << "(case skipped: " << c.what << ": Linux only: " << c.linuxOnly << ")\n";
        continue;
      }
#endif
      TempDir tmp;
      fs::path program = tmp.path() / corvane::platform::PathFromUtf8(folderName);
      MakeTree(program / "ROFS", c.tree);
      std::vector<std::string> lines;
      for (const std::string& rel : c.listed) lines.push_back(EntryLine(test::Utf8Path(program / "ROFS"), rel));
      std::vector<std::size_t> counts;
      EXPECT_EQ(RunProgram(test::Utf8Path(program), 1, &counts), ObeyText(lines)) << c.what << " in " << folderName;
      // The number a press returns must match the lines it wrote.
      EXPECT_EQ(counts, std::vector<std::size_t>{c.listed.size()}) << c.what;
    }
  }
}

TEST(ObeyGen, SecondPressAppendsASecondListing) {
  TempDir tmp;
  MakeTree(tmp / "ROFS", {"a.txt", "sys/bin/a.dll"});
  std::string rofs = (tmp / "ROFS").string();
  std::vector<std::string> once = {EntryLine(rofs, "a.txt"), EntryLine(rofs, "sys/bin/a.dll")};
  std::vector<std::string> twice = once;
  // The listing is doubled but the header is not: ObeyText puts it once before both.
  twice.insert(twice.end(), once.begin(), once.end());
  std::vector<std::size_t> counts;
  EXPECT_EQ(RunProgram(tmp.path().string(), 2, &counts), ObeyText(twice));
  // Each press counts its own listing.
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 2}));
}

TEST(ObeyGen, ClosingWithoutAPressKeepsTheHeaderAndBacksUpThePreviousList) {
  TempDir tmp;
  MakeTree(tmp / "ROFS", {"a.txt"});
  // Any bytes at all: the backup is a copy, not a re-reading of lines.
  corvane::test::Bytes previous = corvane::test::Pattern(70000, 7);
  corvane::test::WriteAll(tmp / "ROFS.obey", previous);
  // The older backup has to give way entirely to the 70000 bytes of the previous list.
  corvane::test::WriteText(tmp / "ROFS_bak.obey", "an older backup, longer than nothing at all\r\n");

  // The start alone replaces the old list, so closing without a press leaves the header and no
  // entries.
  EXPECT_EQ(RunProgram(tmp.path().string(), 0), ObeyText({}));
  EXPECT_EQ(corvane::test::ReadAll(tmp / "ROFS_bak.obey"), previous);
}

TEST(ObeyGen, EachStartBacksUpTheRunBefore) {
  TempDir tmp;
  MakeTree(tmp / "ROFS", {"a.txt"});
  std::string first = RunProgram(tmp.path().string(), 1);
  // With the file gone the two runs write different lists, so the check below can tell the backup
  // of the first from a copy of the second.
  fs::remove(tmp / "ROFS" / "a.txt");
  std::string second = RunProgram(tmp.path().string(), 1);
  EXPECT_EQ(second, ObeyText({}));
  EXPECT_EQ(ReadText(tmp / "ROFS_bak.obey"), first);
}

// Without a previous list there is nothing to back up, and an existing backup must not be emptied
// or removed.
TEST(ObeyGen, StartWithoutAnObeyFileLeavesTheBackupAlone) {
  TempDir tmp;
  MakeTree(tmp / "ROFS", {});
  corvane::test::WriteText(tmp / "ROFS_bak.obey", "kept");
  RunProgram(tmp.path().string(), 0);
  EXPECT_EQ(ReadText(tmp / "ROFS_bak.obey"), "kept");
}

// A start does not look at ROFS, so it succeeds here, and the missing or false folder is noticed
// at the press.
TEST(ObeyGen, MissingOrFakeRofsFolderFailsThePress) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& rofs);
    const char* words;
  } cases[] = {
      {"no ROFS", [](const fs::path&) {}, "No such file or directory"},
      {"ROFS is a file", [](const fs::path& rofs) { corvane::test::WriteText(rofs, "x"); }, "Not a directory"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    c.make(tmp / "ROFS");
    HostFolderLister lister;
    TObeyGen gen(lister);
    OpenObeyFile(gen, tmp.path().string());
    try {
      ListRofsTree(gen, tmp.path().string());
      ADD_FAILURE() << c.what << ": the press went through";
    } catch (const ObeyError& e) {
      EXPECT_EQ(std::string(e.what()), (tmp / "ROFS").string() + ": " + c.words) << c.what;
    }
    // The failed press leaves the list open and usable: it can still be closed and then holds the
    // header alone.
    CloseObeyFile(gen);
    EXPECT_EQ(ReadText(tmp / "ROFS.obey"), ObeyText({})) << c.what;
  }
}

TEST(ObeyGen, StartFailures) {
  {
    TempDir tmp;
    HostFolderLister lister;
    TObeyGen gen(lister);
    EXPECT_THROW(OpenObeyFile(gen, (tmp / "gone").string()), ObeyError);
    EXPECT_FALSE(gen.file.IsOpen());
  }
  {
    // The backup cannot be written: the old list is neither copied nor deleted.
    TempDir tmp;
    corvane::test::WriteText(tmp / "ROFS.obey", "old list");
    // A folder at the backup's name makes the copy fail. The start must then stop before it
    // replaces the old list, or the content of the run before would be lost.
    fs::create_directory(tmp / "ROFS_bak.obey");
    HostFolderLister lister;
    TObeyGen gen(lister);
    EXPECT_THROW(OpenObeyFile(gen, tmp.path().string()), ObeyError);
    EXPECT_EQ(ReadText(tmp / "ROFS.obey"), "old list");
    EXPECT_TRUE(fs::is_empty(tmp / "ROFS_bak.obey"));
  }
}

// A link planted at either name never makes obeygen write outside its folder: the start
// fails with the link named, and the folder and the link's target stay as they were.
TEST(ObeyGen, NothingIsWrittenThroughALink) {
  CORVANE_LINUX_ONLY(corvane::test::kNoLinks);
  const std::string refused = ": is a symbolic link; obeygen writes nothing through a link (remove it first)";
  struct Case {
    const char* what;
    bool oldList;          // a ROFS.obey of the run before
    const char* linkName;  // in the program folder
    const char* target;    // in the folder beside it; "victim" exists
    const char* failsAt;   // the name the error gives; null when the start goes through
  } cases[] = {
      {"a link to a file at the backup", true, "ROFS_bak.obey", "victim", "ROFS_bak.obey"},
      {"a dangling link at the backup", true, "ROFS_bak.obey", "new.obey", "ROFS_bak.obey"},
      {"a dangling link at the list", false, "ROFS.obey", "new.obey", "ROFS.obey"},
      {"a link to a file at the list", false, "ROFS.obey", "victim", "ROFS.obey"},
      // No old list, so no backup is written and the link there is left alone.
      {"a dangling link at the backup, no list", false, "ROFS_bak.obey", "new.obey", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path program = tmp / "program";
    const fs::path outside = tmp / "outside";
    MakeTree(program / "ROFS", {"a.txt"});
    fs::create_directories(outside);
    corvane::test::WriteText(outside / "victim", "the user's file");
    if (c.oldList) corvane::test::WriteText(program / "ROFS.obey", "old list");
    // The link's target lies outside the program folder, so a write through the link would change
    // or create something there.
    fs::create_symlink(outside / c.target, program / c.linkName);
    // The names are noted once the link is in place, so the comparison after a failure shows any
    // file that the start added or removed.
    std::set<std::string> before;
    for (const auto& entry : fs::directory_iterator(program)) before.insert(entry.path().filename().string());

    HostFolderLister lister;
    TObeyGen gen(lister);
    try {
      OpenObeyFile(gen, program.string());
      // Reached only when the start went through, which is right only for the case without a
      // failsAt.
      EXPECT_EQ(c.failsAt, nullptr) << "started";
      CloseObeyFile(gen);
    } catch (const ObeyError& e) {
      ASSERT_NE(c.failsAt, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()), (program / c.failsAt).string() + refused);
      EXPECT_FALSE(gen.file.IsOpen());
      std::set<std::string> after;
      for (const auto& entry : fs::directory_iterator(program)) after.insert(entry.path().filename().string());
      EXPECT_EQ(after, before);
      if (c.oldList) {
        EXPECT_EQ(ReadText(program / "ROFS.obey"), "old list");
      }
    }
    // These checks hold for both outcomes: the link is still a link with its old target, and the
    // folder outside has not changed.
    EXPECT_TRUE(fs::is_symlink(program / c.linkName));
    EXPECT_EQ(fs::read_symlink(program / c.linkName), outside / c.target);
    EXPECT_EQ(ReadText(outside / "victim"), "the user's file");
    EXPECT_FALSE(fs::exists(outside / "new.obey"));
  }
}

// Where the package puts the program: a folder that only root may write. Started there
// by anyone else, the start fails and writes nothing.
TEST(ObeyGen, AFolderTheUserCannotWriteFailsTheStart) {
  CORVANE_LINUX_ONLY(corvane::test::kNoOtherUser);
  TempDir tmp;
  fs::path bin = tmp / "bin";
  MakeTree(bin / "ROFS", {"a.txt"});
  // The other user must be able to pass through the scratch folder. Otherwise the start would fail
  // on the way to bin and not at the write into it.
  fs::permissions(tmp.path(), fs::perms::all, fs::perm_options::add);
  // The owner may do everything, all others may read and enter but not write.
  fs::permissions(bin,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  fs::perm_options::replace);
  // The body runs as another user and its result comes back as a number, so the outcome is coded:
  // 0 for the expected message, 5 for a different one, 6 when the start succeeded.
  int rc = corvane::test::RunUnprivileged([&] {
    HostFolderLister lister;
    TObeyGen gen(lister);
    try {
      OpenObeyFile(gen, bin.string());
    } catch (const ObeyError& e) {
      return std::string(e.what()) == (bin / "ROFS.obey").string() + ": Permission denied" ? 0 : 5;
    }
    return 6;
  });
  EXPECT_EQ(rc, 0) << "5: another message, 6: no failure";
  // Looked for as the original user, once the other has finished: the refused start left no list
  // behind.
  EXPECT_FALSE(fs::exists(bin / "ROFS.obey"));
}

// The host lister, failing at the chosen steps of the chosen folders (named relative to
// ROFS, "" for ROFS itself), the way an unreadable or vanishing folder would.
class FailingLister : public HostFolderLister {
 public:
  FailingLister(std::string rofs, std::set<std::string> failFiles, std::set<std::string> failSubFolders)
      : rofs_(std::move(rofs)), failFiles_(std::move(failFiles)), failSubFolders_(std::move(failSubFolders)) {}

  // Files and SubFolders fail independently of each other, so a case can lose the one listing of a
  // folder and keep the other. Folders not named go to the real lister.
  std::vector<std::string> Files(const std::string& folder) override {
    if (failFiles_.count(Relative(folder))) ThrowErrno(folder, EACCES);
    return HostFolderLister::Files(folder);
  }
  std::vector<std::string> SubFolders(const std::string& folder) override {
    if (failSubFolders_.count(Relative(folder))) ThrowErrno(folder, EIO);
    return HostFolderLister::SubFolders(folder);
  }

 private:
  // With "/" between its names, as the cases give them.
  std::string Relative(const std::string& folder) const {
    // Cuts the root and the separator after it: with "/t/ROFS" as root, "/t/ROFS/s1/in" becomes
    // "s1/in". The folder must be the root or lie below it, as nothing here checks the prefix.
    std::string relative = folder == rofs_ ? "" : folder.substr(rofs_.size() + 1);
    std::replace(relative.begin(), relative.end(), static_cast<char>(fs::path::preferred_separator), '/');
    return relative;
  }
  std::string rofs_;
  std::set<std::string> failFiles_, failSubFolders_;
};

// A folder whose files cannot be listed drops out with everything below it, while one whose
// subfolders cannot be listed still gives its own files. The press goes on with the next folder in
// both cases and throws nothing.
TEST(ObeyGen, AFailingFolderLosesOnlyItsOwnPart) {
  // s1 has a file of its own and two subfolders, so the cases can tell the loss of a subtree from
  // the loss of one branch. When the file list of "s1/in" fails, f2.txt is lost but "s1/in2/f5"
  // stays.
  const std::vector<std::string> tree = {"a.txt",     "b.txt",     "s1/f1.txt", "s1/in/f2.txt",
                                         "s1/in2/f5", "s2/f3.txt", "s3/f4.txt"};
  struct Case {
    const char* what;
    std::set<std::string> failFiles, failSubFolders;
    std::vector<std::string> listed;
  } cases[] = {
      {"nothing fails", {}, {}, {"a.txt", "b.txt", "s1/f1.txt", "s1/in/f2.txt", "s1/in2/f5", "s2/f3.txt", "s3/f4.txt"}},
      {"file list of s2", {"s2"}, {}, {"a.txt", "b.txt", "s1/f1.txt", "s1/in/f2.txt", "s1/in2/f5", "s3/f4.txt"}},
      {"subfolder list of s1", {}, {"s1"}, {"a.txt", "b.txt", "s1/f1.txt", "s2/f3.txt", "s3/f4.txt"}},
      {"deep in the tree", {"s1/in"}, {}, {"a.txt", "b.txt", "s1/f1.txt", "s1/in2/f5", "s2/f3.txt", "s3/f4.txt"}},
      {"several folders", {"s1", "s3"}, {"s2"}, {"a.txt", "b.txt", "s2/f3.txt"}},
      {"ROFS's own file list", {""}, {}, {}},
      {"ROFS's own subfolder list", {}, {""}, {"a.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    MakeTree(tmp / "ROFS", tree);
    std::string rofs = (tmp / "ROFS").string();
    FailingLister lister(rofs, c.failFiles, c.failSubFolders);
    std::vector<std::string> lines;
    for (const std::string& rel : c.listed) lines.push_back(EntryLine(rofs, rel));
    std::vector<std::size_t> counts;
    EXPECT_EQ(RunProgram(tmp.path().string(), 1, lister, &counts), ObeyText(lines)) << c.what;
    // What is lost is not counted.
    EXPECT_EQ(counts, std::vector<std::size_t>{c.listed.size()}) << c.what;
  }
}

// The real thing: a folder that the running user cannot read. As root, permissions do
// not stop us, so the run happens in a child that has become nobody.
TEST(ObeyGen, UnreadableSubfolderOnDisk) {
  CORVANE_LINUX_ONLY(corvane::test::kNoOtherUser);
#ifndef _WIN32
  TempDir tmp;
  fs::path program = tmp / "program";
  MakeTree(program / "ROFS", {"a.txt", "locked/secret.txt", "locked/in/x.txt", "open/b.txt", "z/c.txt"});
  // Opens the whole tree to other users first, so that the locked folder is the only obstacle the
  // child meets.
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
    fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
  }
  fs::permissions(tmp.path(), fs::perms::all, fs::perm_options::add);
  // Has to follow the loop above, which would otherwise add the permissions back.
  fs::permissions(program / "ROFS" / "locked", fs::perms::none, fs::perm_options::replace);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups and group id go before the user id, because a process that is no longer root may not
    // change them. A test not run as root skips this and keeps its own user.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // Makes sure that the folder really is closed to the child. If it could be opened, the run
    // would prove nothing, and the code 3 says so.
    if (DIR* d = opendir((program / "ROFS" / "locked").c_str())) {
      closedir(d);
      _exit(3);
    }
    try {
      RunProgram(program.string());
    } catch (...) {
      // The child leaves through _exit on all its paths, and no exception gets out of it.
      // Returning into the test would run the parent's cleanup a second time, such as removing the
      // scratch folder, and go on with the other tests.
      _exit(4);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only for a child that exited by itself, so an end by a signal is
  // ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "2: cannot become nobody, 3: the folder is readable, 4: the run failed";
  std::string rofs = (program / "ROFS").string();
  // Nothing under "locked" is listed, not even "locked/in/x.txt", whose own folder is open. The
  // folders after it in the order are still reached.
  EXPECT_EQ(ReadText(program / "ROFS.obey"),
            ObeyText({EntryLine(rofs, "a.txt"), EntryLine(rofs, "open/b.txt"), EntryLine(rofs, "z/c.txt")}));
#endif
}

// A link to a folder is neither entered nor listed, whether it leads back up the tree or out of
// it. A link to a file is listed under its own name, and so is one that leads nowhere.
TEST(ObeyGen, LinksToFoldersAreNotFollowed) {
  CORVANE_LINUX_ONLY(corvane::test::kNoLinks);
  TempDir tmp;
  fs::path rofs = tmp / "ROFS";
  MakeTree(rofs, {"real/f.txt"});
  // Following this link would bring the walk back to ROFS again and again.
  fs::create_directory_symlink("..", rofs / "real" / "loop");  // back to ROFS
  MakeTree(tmp / "elsewhere", {"x.txt"});
  fs::create_directory_symlink(tmp / "elsewhere", rofs / "outside");
  fs::create_symlink("real/f.txt", rofs / "link.txt");
  fs::create_symlink("nowhere", rofs / "gone");
  std::string r = rofs.string();
  EXPECT_EQ(RunProgram(tmp.path().string()),
            ObeyText({EntryLine(r, "gone"), EntryLine(r, "link.txt"), EntryLine(r, "real/f.txt")}));
}

// The separator is added only where the folder does not end in one already: "/opt/tools" and
// "/opt/tools/" give the same paths, and "/" gives "/ROFS" and not "//ROFS".
TEST(ObeyPaths, FormedBesideTheProgramWithOneSeparator) {
  struct Case {
    const char* folder;
    const char* rofs;
    const char* obey;
    const char* backup;
  } cases[] = {
      {"/opt/tools", "/opt/tools/ROFS", "/opt/tools/ROFS.obey", "/opt/tools/ROFS_bak.obey"},
      {"/opt/tools/", "/opt/tools/ROFS", "/opt/tools/ROFS.obey", "/opt/tools/ROFS_bak.obey"},
      {"/", "/ROFS", "/ROFS.obey", "/ROFS_bak.obey"},
  };
  // With the host's separators throughout.
  using corvane::test::HostPath;
  for (const Case& c : cases) {
    TObeyPaths p = ObeyPathsOf(c.folder);
    EXPECT_EQ(p.rofsFolder, HostPath(c.rofs)) << c.folder;
    EXPECT_EQ(p.obeyFile, HostPath(c.obey)) << c.folder;
    EXPECT_EQ(p.backupFile, HostPath(c.backup)) << c.folder;
  }
}

// The image path is what remains of the host path after as many characters as the root has, with
// slashes turned into backslashes. "/tools/ROFS" has 11, so "/tools/ROFS/sys/bin/a.dll" leaves
// "\sys\bin\a.dll". The text of the root is not compared with the start of the path, and a path no
// longer than the root gives an empty result.
TEST(ImagePath, CutsAsManyCharactersAsTheRootHas) {
  struct Case {
    const char* root;
    const char* host;
    const char* image;
  } cases[] = {
      {"C:\\tools\\ROFS", "C:\\tools\\ROFS\\sys\\bin\\a.dll", "\\sys\\bin\\a.dll"},
      {"/tools/ROFS", "/tools/ROFS/sys/bin/a.dll", "\\sys\\bin\\a.dll"},
      {"/工具/ROFS", "/工具/ROFS/字体/宋体.ttf", "\\字体\\宋体.ttf"},
      // Characters, not bytes: four characters off the front, whatever their size.
      {"ROFS", "字字字字/a", "\\a"},
      {"/r", "/r/\xff.txt", "\\\xff.txt"},
      {"/r/ROFS", "/r/ROFS", ""},
      {"/r/ROFS", "/r", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ImagePathOf(c.host, c.root), c.image) << c.host;
}

TEST(ImagePath, CharCountAndTrim) {
  // The first cases are whole UTF-8 characters, which count as one whatever their length. In
  // broken text a byte that belongs to no complete character counts as one by itself: the two
  // bytes "\xe5\xae" of an unfinished character give 2, and "\xc3\xa9\xa9" is one character and a
  // stray byte, also 2.
  struct Count {
    const char* text;
    std::size_t chars;
  } counts[] = {{"", 0},     {"abc", 3},  {"é", 1},        {"宋体", 2},   {"\xf0\x9f\x98\x80", 1},
                {"\xff", 1}, {"\xc3", 1}, {"\xe5\xae", 2}, {"a\x80z", 3}, {"\xc3\xa9\xa9", 2}};
  for (const Count& c : counts) EXPECT_EQ(CharCount(c.text), c.chars) << c.text;

  // Spaces go from both ends and nothing else does: the space inside " /a b/ROFS  " stays, and so
  // does a leading tab. A text of spaces alone becomes empty.
  struct Trim {
    const char* in;
    const char* out;
  } trims[] = {{"", ""}, {"   ", ""}, {" /a b/ROFS  ", "/a b/ROFS"}, {"/x", "/x"}, {"\t/x ", "\t/x"}};
  for (const Trim& t : trims) EXPECT_EQ(TrimSpaces(t.in), t.out) << '"' << t.in << '"';
}

}  // namespace
}  // namespace obeygen
