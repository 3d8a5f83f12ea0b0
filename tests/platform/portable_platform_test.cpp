// The promises of platform/ that every system keeps, checked alike on Linux and, built for
// Windows, under wine: names in UTF-8, reads and writes at an offset, saves whole or
// nothing, earlier work moved aside, the run lock, what a system cannot name.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/folder_handle.h"
#include "platform/host_limits.h"
#include "platform/io_error.h"
#include "platform/path_text.h"
#include "platform/save_file.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::Bytes;
using test::TempDir;

// Sorted because a folder's entries come in no promised order, and the callers compare the whole
// list with an expected one.
std::vector<std::string> Names(const FolderHandle& folder) {
  std::vector<std::string> names;
  for (const FolderEntry& e : folder.Entries()) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Read(const std::filesystem::path& path) {
  const Bytes bytes = test::ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

// Writes at the file's current position and moves it on; the string's terminating zero is not
// written.
void Put(File& file, const std::string& text) { file.Write(text.data(), text.size()); }

TEST(PortablePlatform, NamesAreUtf8BothWays) {
  TempDir dir;
  const std::string folderName = "\xE7\x9B\xAE\xE5\xBD\x95 \xC3\xBC";  // 目录 ü
  const std::string fileName = "\xE6\x96\x87\xE4\xBB\xB6.txt";         // 文件.txt
  {
    // The temporary directory starts empty, so Folder has to make the subfolder here. The handle
    // it is reached through is a temporary that is gone after this statement, and the returned
    // handle must work without it.
    const FolderHandle folder = FolderHandle::OpenChosen(dir.path()).Folder(folderName);
    File out = folder.CreateFile(fileName);
    Put(out, "content");
    // Closed before the listing, which has to show the full size of 7 bytes.
    out.Close();
    const std::vector<FolderEntry> entries = folder.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, fileName);
    EXPECT_EQ(entries[0].kind, FileKind::Regular);
    EXPECT_EQ(entries[0].size, 7u);
  }
  // The same file by the path the standard library makes of the UTF-8 names.
  const std::filesystem::path path = dir.path() / PathFromUtf8(folderName) / PathFromUtf8(fileName);
  EXPECT_EQ(Read(path), "content");
  EXPECT_EQ(Utf8Of(path.filename()), fileName);
  EXPECT_EQ(FileSize(path), 7u);
  File in = File::OpenRead(path);
  // One zeroed byte more than the 7 of the text, so that the buffer still ends in zero after the
  // read and can be turned into a string below. Asking for 8 bytes also shows that a short read
  // reports what it delivered.
  char text[8] = {};
  EXPECT_EQ(in.Read(text, sizeof text), 7u);
  EXPECT_EQ(std::string(text), "content");
}

TEST(PortablePlatform, WritesAndReadsAtAnOffsetLeaveThePosition) {
  TempDir dir;
  const std::filesystem::path path = dir / "f";
  File file = File::Create(path);
  Put(file, "abcdef");
  // Overwrites "bc", which makes "aXYdef". The position stays at 6, behind the first Put, so the
  // next one appends "gh"; had WriteAt moved it to 3, "gh" would have replaced "de".
  file.WriteAt(1, "XY", 2);
  EXPECT_EQ(file.Position(), 6u);
  Put(file, "gh");
  file.Close();
  EXPECT_EQ(Read(path), "aXYdefgh");

  File in = File::OpenRead(path);
  char two[2];
  ASSERT_EQ(in.Read(two, 2), 2u);
  char at[3];
  // Offset 5 of the 8 bytes in "aXYdefgh" leaves exactly three, "fgh"; offset 7 below leaves only
  // the "h".
  ASSERT_EQ(in.ReadAt(5, at, 3), 3u);
  EXPECT_EQ(std::string(at, 3), "fgh");
  EXPECT_EQ(in.ReadAt(7, at, 3), 1u) << "a read past the end delivers fewer bytes";
  // The first Read took bytes 0 and 1, so this one takes 2 and 3, although two ReadAt calls
  // further along the file came between.
  ASSERT_EQ(in.Read(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "Yd") << "Read goes on where it was, whatever ReadAt read";
  in.Seek(6);
  EXPECT_EQ(in.Read(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "gh");
  EXPECT_EQ(in.Size(), 8u);
}

TEST(PortablePlatform, ASaveIsWholeOrNothing) {
  TempDir dir;
  const std::filesystem::path target = dir / "out.sbf";
  test::WriteText(target, "old");
  {
    // The inner scope matters: the destructor of the uncommitted save has to run before the target
    // and the folder are checked.
    SaveFile save(target);
    save.Output().Write("new and longer", 14);
    // No Commit: as when the save fails halfway.
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(FolderHandle::OpenChosen(dir.path())), std::vector<std::string>{"out.sbf"})
      << "an abandoned save leaves nothing beside its target";
  {
    SaveFile save(target);
    save.Output().Write("new", 3);
    save.Commit();
  }
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Names(FolderHandle::OpenChosen(dir.path())), std::vector<std::string>{"out.sbf"});

  // A folder where the file goes is refused and stays.
  std::filesystem::create_directory(dir / "folder");
  // The constructor itself has to throw, before there is any output to write to.
  EXPECT_THROW(SaveFile{dir / "folder"}, IoError);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

TEST(PortablePlatform, UsedFoldersAreMovedAsideWhole) {
  TempDir dir;
  const FolderHandle parent = FolderHandle::OpenChosen(dir.path());
  // Called only to make the folder; the returned handle is dropped at once.
  parent.Folder("empty");
  EXPECT_EQ(parent.MoveAsideIfUsed("empty"), std::nullopt) << "an empty folder is used as it is";
  EXPECT_EQ(parent.MoveAsideIfUsed("missing"), std::nullopt);
  {
    // The scope closes the file before its folder is moved, since Windows can refuse to rename a
    // folder while something inside it is open.
    File f = parent.Folder("SMG").CreateFile("a.smg");
    Put(f, "x");
  }
  parent.Folder("SMG.1");  // taken: the next free number is used
  // The result is the new name of the moved folder, while nullopt above means that nothing was
  // moved. SMG.1 counts as taken although it is empty, so the number goes on to 2.
  EXPECT_EQ(parent.MoveAsideIfUsed("SMG"), std::optional<std::string>("SMG.2"));
  EXPECT_EQ(Read(dir / "SMG.2" / "a.smg"), "x");
  EXPECT_FALSE(std::filesystem::exists(dir / "SMG"));
}

TEST(PortablePlatform, OneWriterOrManyReadersHoldAFolder) {
  TempDir dir;
  // Made once up front, so that each OpenRoot below finds the folder already there.
  FolderHandle::OpenChosen(dir.path()).Folder("SMG");
  using Kind = FolderHandle::LockKind;
  // The first lock is held by one handle while another tries the second; they clash unless both
  // are shared.
  struct Case {
    Kind first, second;
    bool busy;
  } cases[] = {{Kind::Exclusive, Kind::Exclusive, true},
               {Kind::Exclusive, Kind::Shared, true},
               {Kind::Shared, Kind::Exclusive, true},
               {Kind::Shared, Kind::Shared, false}};
  for (const Case& c : cases) {
    // Two separate opens of one folder in the same process: the lock has to belong to the handle
    // and not to the process, or the second Lock would never find the folder busy. Both handles
    // end with each round, so the next case starts unlocked.
    const FolderHandle one = FolderHandle::OpenRoot(dir.path(), "SMG");
    const FolderHandle two = FolderHandle::OpenRoot(dir.path(), "SMG");
    one.Lock(c.first);
    if (c.busy)
      EXPECT_THROW(two.Lock(c.second), FolderBusy);
    else
      EXPECT_NO_THROW(two.Lock(c.second));
  }
  // Each lock went with its handle.
  const FolderHandle again = FolderHandle::OpenRoot(dir.path(), "SMG");
  EXPECT_NO_THROW(again.Lock());
}

TEST(PortablePlatform, EmptyingAFileAndReplacingAReadOnlyOne) {
  TempDir dir;
  const FolderHandle folder = FolderHandle::OpenChosen(dir.path());
  // Longer than the new text on purpose: if CreateFile did not empty the file, "now" would
  // overwrite just the first three bytes and leave "nowlier and longer".
  test::WriteText(dir / "f", "earlier and longer");
  {
    File f = folder.CreateFile("f");
    Put(f, "now");
  }
  EXPECT_EQ(Read(dir / "f"), "now");
  // "." names the folder itself, not an entry in it.
  EXPECT_THROW(folder.CreateFile("."), IoError);
  std::filesystem::create_directory(dir / "d");
  // Caught by hand instead of with EXPECT_THROW, because the obstacle the exception carries is
  // checked too.
  try {
    folder.CreateFile("d");
    ADD_FAILURE() << "a folder was opened as a file";
  } catch (const BlockedEntry& e) {
    EXPECT_EQ(e.obstacle(), Obstacle::NotRegular);
  }
  EXPECT_TRUE(folder.Remove("f"));
  // A name that is no longer there gives false, not an exception.
  EXPECT_FALSE(folder.Remove("f"));
  EXPECT_FALSE(folder.Remove("d")) << "Remove takes files and links, never a folder";
  EXPECT_TRUE(std::filesystem::is_directory(dir / "d"));
}

// What one system can hold in a name and another cannot.
TEST(PortablePlatform, NamesTheHostCannotHoldAreBlocked) {
  TempDir dir;
  const FolderHandle folder = FolderHandle::OpenChosen(dir.path());
  // Each name has a character that Windows does not allow in a file name.
  const std::string awkward[] = {"a:b", "a*b", "what?", "a\\b", "pipe|", "quote\"", "lt<gt>"};
  for (const std::string& name : awkward) {
#ifdef _WIN32
    // ':' would open a stream of the file "a", '\\' a file in a folder "a".
    try {
      folder.CreateFile(name);
      ADD_FAILURE() << name << " was made";
    } catch (const BlockedEntry& e) {
      EXPECT_EQ(e.obstacle(), Obstacle::BadName) << name;
    }
#else
    if (name.find('\\') != std::string::npos) continue;  // a plain letter on POSIX too, but no name to test with
    EXPECT_NO_THROW(folder.CreateFile(name)) << name;
#endif
  }
  // Longer than the 255 that the usual file systems of both hosts allow for one name.
  EXPECT_THROW(folder.CreateFile(std::string(300, 'n')), BlockedEntry);
#ifdef _WIN32
  // The refused names must not have left anything behind, not even a file under a shortened name
  // such as "a" for "a:b".
  EXPECT_EQ(Names(folder), std::vector<std::string>{});
  EXPECT_EQ(NameKey("readme.TXT"), NameKey("README.txt")) << "Windows tells no case apart";
  EXPECT_EQ(NameKey("\xC3\xBC"), NameKey("\xC3\x9C")) << "nor for ü and Ü";
#else
  // Here names that differ only in case are different files, so their keys must differ.
  EXPECT_NE(NameKey("readme.TXT"), NameKey("README.txt"));
#endif
  EXPECT_NE(NameKey("a"), NameKey("b"));
}

TEST(PortablePlatform, ThePathLimitIsTheSameOnEverySystem) {
  EXPECT_EQ(kMaxPathBytes, 4096u);
  EXPECT_GE(UsableCores(), 1u);
}

}  // namespace
}  // namespace corvane::platform
