/*
 * Checks file errors first and then opening, reading and writing. Host error numbers become codes,
 * codes become fixed texts, and an IoError carries code, path and detail side by side; CodeOf
 * turns a throwing call into its code, so that a failure can be compared like a value. The later
 * tests work on real files in a TempDir, with FIFOs, devices and pipes for what a regular file
 * cannot show. What a File wrote is read back after it has been closed.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "pipe_ends.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "support/host.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::Bytes;
using test::TempDir;

TEST(IoErrorText, NamedCodesAndOthers) {
  // A code without a text of its own falls back to its number: 42 gives "I/O error 42".
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {42, "I/O error 42"},
      {1005, "I/O error 1005"},
  };
  for (const auto& c : cases) EXPECT_EQ(IoErrorText(c.code), c.text) << c.code;
}

// An errno without a named code is added to kUnnamedBase and can still be recognised: EIO, 5 on
// Linux, becomes 1005. EISDIR shares its code with EACCES, which is why opening a folder to read
// it counts as access denied.
TEST(IoErrorText, HostErrorsMapOntoNamedCodes) {
  struct Case {
    int err;
    int code;
  } cases[] = {
      {ENOENT, kFileNotFound},     {ENOTDIR, kInvalidFilename}, {EMFILE, kTooManyOpenFiles},
      {EACCES, kFileAccessDenied}, {EISDIR, kFileAccessDenied}, {ENOSPC, kDiskFull},
      {EIO, kUnnamedBase + EIO},
  };
  for (const auto& c : cases) EXPECT_EQ(IoCodeFromErrno(c.err), c.code) << c.err;
}

// The fixed text, the file and the code stay apart: a front end that shows the text alone
// gets no path in it, one that names the file gets it from path() or Describe().
TEST(IoError, CarriesTextPathAndCodeApart) {
  struct Case {
    int code;
    const char* path;
    const char* detail;
    const char* text;
    const char* described;
  } cases[] = {
      {kDiskFull, "out/big", "", "Disk full", "Disk full: out/big"},
      {kUnnamedBase + EIO, "img.smg", "", "I/O error 1005", "I/O error 1005: img.smg"},
      {kFileAccessDenied, "a/fifo", "a FIFO", "File access denied", "File access denied: a/fifo (a FIFO)"},
      {kFileNotFound, "", "", "File not found", "File not found"},
      {kInvalidFilename, "", "too long", "Invalid filename", "Invalid filename (too long)"},
  };
  // Describe() joins the text, the path after a colon and the detail in parentheses. An empty path
  // or detail drops out together with its punctuation, as "Invalid filename (too long)" shows.
  for (const auto& c : cases) {
    const IoError e(c.code, c.path, c.detail);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.text(), c.text) << c.code;
    EXPECT_STREQ(e.what(), c.text) << c.code;
    EXPECT_EQ(e.path(), std::filesystem::path(c.path)) << c.code;
    EXPECT_EQ(e.detail(), c.detail) << c.code;
    EXPECT_EQ(e.Describe(), c.described) << c.code;
  }
}

// Gives the code of the IoError that the action threw, or 0 if it threw nothing. The callers
// expect nonzero codes, so a call that wrongly succeeds fails its test; other exceptions pass
// through.
int CodeOf(auto&& action) {
  try {
    action();
  } catch (const IoError& e) {
    return e.code();
  }
  return 0;
}

TEST(File, FailuresCarryTheirCodeAndPath) {
  TempDir dir;
  EXPECT_EQ(CodeOf([&] { File::OpenRead(dir / "missing"); }), kFileNotFound);
  EXPECT_EQ(CodeOf([&] { File::OpenRead(dir.path()); }), kFileAccessDenied);
  EXPECT_EQ(CodeOf([&] { File::Create(dir / "no" / "such" / "folder"); }), kFileNotFound);
  try {
    File::OpenRead(dir / "missing");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.path(), dir / "missing");
    EXPECT_EQ(e.Describe(), "File not found: " + (dir / "missing").string());
  }
}

TEST(File, AFullDiskIsDiskFull) {
  CORVANE_LINUX_ONLY(test::kNoDevFull);
  // /dev/full can be opened but answers writes with ENOSPC. There is no Close here, so the error
  // has to come out of Write itself.
  EXPECT_EQ(CodeOf([&] {
              File f = File::Create("/dev/full");
              Bytes b(10, 1);
              f.Write(b.data(), b.size());
            }),
            kDiskFull);
}

TEST(File, OnlyRegularFilesAreReadAndNothingBlocks) {
  CORVANE_LINUX_ONLY(test::kNoFifos);
  TempDir dir;
  test::MakeFifo(dir / "fifo");
  // Nobody writes into the FIFO: an open that waited for a writer would hang here.
  for (const std::filesystem::path& path :
       {dir / "fifo", std::filesystem::path("/dev/zero"), std::filesystem::path("/dev/urandom"), dir.path()}) {
    // The two devices would deliver bytes without end and have no meaningful size, so FileSize
    // must refuse them just as OpenRead does.
    EXPECT_EQ(CodeOf([&] { File::OpenRead(path); }), kFileAccessDenied) << path;
    EXPECT_EQ(CodeOf([&] { FileSize(path); }), kFileAccessDenied) << path;
  }
  try {
    File::OpenRead(dir / "fifo");
  } catch (const IoError& e) {
    EXPECT_EQ(e.Describe(), "File access denied: " + (dir / "fifo").string() + " (a FIFO, not a regular file)");
  }
}

TEST(File, ReadingPastTheEndDeliversWhatExists) {
  TempDir dir;
  test::WriteAll(dir / "f", {1, 2, 3});
  File f = File::OpenRead(dir / "f");
  EXPECT_EQ(f.Size(), 3u);
  // Filled with 9 so that untouched bytes differ from zeros that were written. ReadAtZeroFilled
  // asks for four bytes at offset 1 of a three-byte file: 2 and 3 exist, the other two must become
  // 0.
  std::uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(f.Read(buf, 8), 3u);
  EXPECT_EQ(f.Read(buf, 8), 0u);
  EXPECT_EQ(f.ReadAt(2, buf, 8), 1u);
  EXPECT_EQ(buf[0], 3);
  f.ReadAtZeroFilled(1, buf, 4);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{2, 3, 0, 0}));
  // A position past the end is accepted; the read that follows reports 0 bytes instead of
  // throwing.
  f.Seek(100);
  EXPECT_EQ(f.Read(buf, 8), 0u);
}

TEST(File, CreateTruncatesAndOpenWriteDoesNot) {
  TempDir dir;
  test::WriteAll(dir / "f", {1, 2, 3, 4});
  {
    File f = File::OpenWrite(dir / "f");
    // One byte written over four: the remaining 2, 3, 4 prove that opening did not truncate.
    std::uint8_t b = 7;
    f.Write(&b, 1);
    f.Close();
  }
  EXPECT_EQ(test::ReadAll(dir / "f"), (Bytes{7, 2, 3, 4}));
  // Nothing is written before Close, so it is the opening alone that empties the file.
  File::Create(dir / "f").Close();
  EXPECT_TRUE(test::ReadAll(dir / "f").empty());
}

// Space set aside never shows in the file's size, whatever is written after it; on a
// pipe, which has no space, it is no error.
TEST(File, ReserveLeavesTheSizeToTheWrites) {
  TempDir dir;
  File f = File::Create(dir / "f");
  // Far more than the 5000 bytes written below, so a reservation that lengthened the file would
  // show up as extra bytes when it is read back.
  f.Reserve(1 << 20);
  EXPECT_EQ(f.Size(), 0u);
  const Bytes some = test::Pattern(5000);
  f.Write(some.data(), some.size());
  f.Close();
  EXPECT_EQ(test::ReadAll(dir / "f"), some);
  PipeEnds pipe;
  pipe.Writer().Reserve(4096);
  pipe.Writer().Write(some.data(), 10);
  // Closing the writing end comes before ReadAll because a pipe reports end of file only once no
  // writer is left.
  pipe.Writer().Close();
  EXPECT_EQ(pipe.ReadAll(), Bytes(some.begin(), some.begin() + 10));
}

TEST(File, StampChangesWithAWriteAndNotWithAReadOrTheSameContentAgain) {
  TempDir dir;
  test::WriteAll(dir / "f", {1, 2, 3});
  File reader = File::OpenRead(dir / "f");
  const FileStamp before = reader.Stamp();
  std::uint8_t bytes[3];
  EXPECT_EQ(reader.ReadAt(0, bytes, 3), 3u);
  EXPECT_EQ(reader.Stamp(), before);
  EXPECT_EQ(before.size, 3u);
  // Which file it is: the same through another name of it, another for a copy.
  std::filesystem::create_hard_link(dir / "f", dir / "other name");
  std::filesystem::copy_file(dir / "f", dir / "copy");
  const FileStamp same = File::OpenRead(dir / "other name").Stamp(), copy = File::OpenRead(dir / "copy").Stamp();
  EXPECT_EQ(std::make_pair(same.device, same.inode), std::make_pair(before.device, before.inode));
  EXPECT_EQ(copy.device, before.device);
  EXPECT_NE(copy.inode, before.inode);
  File writer = File::OpenWrite(dir / "f");
  writer.Write(bytes, 3);  // the same bytes, but written: another version of the file
  writer.Close();
  // The reader was opened before the write and still refers to the same file. Size, device and
  // inode are unchanged, so the stamp must hold something more that a write alters.
  EXPECT_NE(reader.Stamp(), before);
}

// Only a regular file standing at the path itself is opened: nothing there and a folder
// give none.
TEST(File, OpenReadIfRegularOpensOnlyARegularFileStandingThere) {
  TempDir dir;
  test::WriteAll(dir / "f", {1, 2, 3});
  std::filesystem::create_directory(dir / "folder");
  std::optional<File> file = File::OpenReadIfRegular(dir / "f");
  ASSERT_TRUE(file.has_value());
  std::uint8_t bytes[4];
  EXPECT_EQ(file->ReadAt(0, bytes, 4), 3u);
  for (const std::filesystem::path& none : {dir / "missing", dir / "folder"})
    EXPECT_FALSE(File::OpenReadIfRegular(none).has_value()) << none;
}

// Nor a link to a file, a dangling link, a FIFO (without waiting for a writer) or a device.
TEST(File, OpenReadIfRegularNeitherFollowsLinksNorOpensFifosOrDevices) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir;
  test::WriteAll(dir / "f", {1, 2, 3});
  std::filesystem::create_symlink(dir / "f", dir / "link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  test::MakeFifo(dir / "fifo");
  // "link" is the telling case: it leads to a regular file that would open without trouble if
  // links were followed.
  for (const std::filesystem::path& none :
       {dir / "link", dir / "dangling", dir / "fifo", std::filesystem::path("/dev/null")})
    EXPECT_FALSE(File::OpenReadIfRegular(none).has_value()) << none;
}

// The result tells whether something was done: false for a folder that exists already and for a
// file that is not there. The FileSize call at the end confirms that the deleted file is really
// gone.
TEST(File, DeleteAndCreateFolderNeverThrow) {
  TempDir dir;
  EXPECT_TRUE(CreateFolder(dir / "a"));
  EXPECT_FALSE(CreateFolder(dir / "a"));
  EXPECT_FALSE(DeleteFile(dir / "nothing"));
  test::WriteAll(dir / "x", {1});
  EXPECT_TRUE(DeleteFile(dir / "x"));
  EXPECT_EQ(CodeOf([&] { FileSize(dir / "x"); }), kFileNotFound);
}

}  // namespace
}  // namespace corvane::platform
