#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/io_error.h"
#include "platform/save_file.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::Bytes;
using test::TempDir;

std::size_t EntriesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(SaveFile, CommitReplacesTheTargetAndKeepsItsMode) {
  TempDir dir;
  test::WriteAll(dir / "t", {1, 2, 3});
  ::chmod((dir / "t").c_str(), 0640);
  {
    SaveFile save(dir / "t");
    EXPECT_NE(save.WorkingPath(), dir / "t");
    Bytes b{9, 8};
    save.Output().Write(b.data(), b.size());
    EXPECT_EQ(test::ReadAll(dir / "t"), (Bytes{1, 2, 3}));
    save.Commit();
  }
  EXPECT_EQ(test::ReadAll(dir / "t"), (Bytes{9, 8}));
  struct stat st {};
  ::stat((dir / "t").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SaveFile, WithoutCommitTheOldFileStaysAndNoTemporaryIsLeft) {
  TempDir dir;
  test::WriteAll(dir / "t", {1, 2, 3});
  {
    SaveFile save(dir / "t");
    Bytes b{9};
    save.Output().Write(b.data(), b.size());
  }
  EXPECT_EQ(test::ReadAll(dir / "t"), (Bytes{1, 2, 3}));
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SaveFile, RefusesFoldersAndUnwritablePlaces) {
  TempDir dir;
  EXPECT_THROW(SaveFile{dir.path()}, IoError);
  EXPECT_THROW(SaveFile{dir / "missing" / "t"}, IoError);
}

TEST(SaveFile, DeviceTargetIsWrittenInPlace) {
  try {
    SaveFile save("/dev/full");
    EXPECT_EQ(save.WorkingPath(), "/dev/full");
    Bytes b(4096, 1);
    save.Output().Write(b.data(), b.size());
    FAIL() << "a write to /dev/full succeeded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kDiskFull);
  }
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(SaveFile, FifoTargetIsRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  try {
    SaveFile save(dir / "fifo");
    FAIL() << "a FIFO was taken as a save target";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kFileAccessDenied);
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SaveFile, NewFileGetsTheUmaskOfTheRun) {
  TempDir dir;
  const mode_t old = ::umask(027);
  {
    SaveFile save(dir / "new");
    save.Commit();
  }
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A real child saves over a real file and is stopped by a real signal halfway: the
// old file stays whole and the temporary file goes.
TEST(SaveFile, InterruptedSaveLeavesTheOldFileAndNoTemporary) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    test::WriteAll(dir / "t", {1, 2, 3});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      SaveFile save(dir / "t");
      Bytes b(1 << 20, 7);
      save.Output().Write(b.data(), b.size());
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(3);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(EntriesIn(dir.path()), 2u) << "the temporary file should exist while the save runs";
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
    EXPECT_EQ(test::ReadAll(dir / "t"), (Bytes{1, 2, 3})) << "signal " << signal;
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << "signal " << signal;
  }
}

}  // namespace
}  // namespace corvane::platform
