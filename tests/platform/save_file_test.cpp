#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

#include "platform/folder_handle.h"
#include "platform/io_error.h"
#include "platform/save_file.h"
#include "support/host.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::Bytes;
using test::TempDir;
using Temporary = SaveFile::Temporary;

constexpr Temporary kBothWays[] = {Temporary::Unnamed, Temporary::Named};

const char* WayName(Temporary way) { return way == Temporary::Unnamed ? "unnamed" : "named"; }

// The entries of the target's folder while the save is written: the target and, but for an
// unnamed file, the new one. (Windows names every file: it always takes the named way.)
std::size_t EntriesWhileWriting(Temporary way) {
#ifdef _WIN32
  static_cast<void>(way);
  return 2;
#else
  return way == Temporary::Unnamed ? 1 : 2;
#endif
}

std::size_t EntriesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

void Write(SaveFile& save, const Bytes& b) { save.Output().Write(b.data(), b.size()); }

// While it is written, the new file has a name only when made the named way.
TEST(SaveFile, CommitReplacesTheTargetAndKeepsItsMode) {
  for (Temporary way : kBothWays) {
    TempDir dir;
    test::WriteAll(dir / "t", {1, 2, 3});
    std::filesystem::permissions(dir / "t", std::filesystem::perms(0640));
    const std::filesystem::perms mode = std::filesystem::status(dir / "t").permissions();
    {
      SaveFile save(dir / "t", way);
      Write(save, {9, 8});
      EXPECT_EQ(test::ReadAll(dir / "t"), (Bytes{1, 2, 3})) << WayName(way);
      EXPECT_EQ(EntriesIn(dir.path()), EntriesWhileWriting(way)) << WayName(way);
      save.Commit();
    }
    EXPECT_EQ(test::ReadAll(dir / "t"), (Bytes{9, 8})) << WayName(way);
    EXPECT_EQ(std::filesystem::status(dir / "t").permissions(), mode) << WayName(way);
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << WayName(way);
  }
}

TEST(SaveFile, WithoutCommitTheOldFileStaysAndNoTemporaryIsLeft) {
  for (Temporary way : kBothWays) {
    TempDir dir;
    test::WriteAll(dir / "t", {1, 2, 3});
    {
      SaveFile save(dir / "t", way);
      Write(save, {9});
    }
    EXPECT_EQ(test::ReadAll(dir / "t"), (Bytes{1, 2, 3})) << WayName(way);
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << WayName(way);
  }
}

TEST(SaveFile, RefusesFoldersAndUnwritablePlaces) {
  TempDir dir;
  for (const std::filesystem::path& target :
       {dir.path(), dir / "missing" / "t", dir.path() / "", std::filesystem::path()})
    EXPECT_THROW(SaveFile{target}, IoError) << target;
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

TEST(SaveFile, DeviceTargetIsWrittenInPlace) {
  CORVANE_LINUX_ONLY(test::kNoDevFull);
  try {
    SaveFile save("/dev/full");
    Write(save, Bytes(4096, 1));
    FAIL() << "a write to /dev/full succeeded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kDiskFull);
    EXPECT_EQ(e.path(), "/dev/full");
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(SaveFile, FifoTargetIsRefusedWithoutBlocking) {
  CORVANE_LINUX_ONLY(test::kNoFifos);
  TempDir dir;
  test::MakeFifo(dir / "fifo");
  try {
    SaveFile save(dir / "fifo");
    FAIL() << "a FIFO was taken as a save target";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kFileAccessDenied);
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SaveFile, NewFileGetsTheUmaskOfTheRun) {
  CORVANE_LINUX_ONLY(test::kNoModes);
  for (Temporary way : kBothWays) {
    TempDir dir;
    const unsigned old = test::SetUmask(027);
    {
      SaveFile save(dir / "new", way);
      save.Commit();
    }
    test::SetUmask(old);
    EXPECT_EQ(test::ModeOf(dir / "new") & 0777, 0640u) << WayName(way);
  }
}

// Someone plants a link where the save goes: to a file elsewhere, to nothing, to a
// folder or to a device. Nothing is written through it, and it stays as it was.
TEST(SaveFile, NeverWritesThroughOrReplacesALinkAtTheTarget) {
  CORVANE_LINUX_ONLY(test::kNoLinks);
  TempDir dir, elsewhere;
  test::WriteAll(elsewhere / "important", {4, 5, 6});
  const std::filesystem::path pointsTo[] = {elsewhere / "important", elsewhere / "missing", elsewhere.path(),
                                            "/dev/null"};
  for (const auto& to : pointsTo) {
    for (Temporary way : kBothWays) {
      const std::filesystem::path link = dir / "out.sbf";
      std::filesystem::remove(link);
      std::filesystem::create_symlink(to, link);
      try {
        SaveFile save(link, way);
        Write(save, {1});
        save.Commit();
        ADD_FAILURE() << "saved through a link to " << to;
      } catch (const BlockedEntry& e) {
        EXPECT_EQ(e.obstacle(), Obstacle::Link);
        EXPECT_EQ(e.Describe(), "File access denied: " + link.string() +
                                    " (a symbolic link stands there; nothing is written through links)");
      }
      EXPECT_TRUE(std::filesystem::is_symlink(link)) << to;
      EXPECT_EQ(std::filesystem::read_symlink(link), to);
      EXPECT_EQ(EntriesIn(dir.path()), 1u) << to;
    }
  }
  EXPECT_EQ(test::ReadAll(elsewhere / "important"), (Bytes{4, 5, 6}));
  EXPECT_EQ(EntriesIn(elsewhere.path()), 1u);
}

// The temporary name never makes the target's name too long.
TEST(SaveFile, NamesUpToTheLongestTheSystemTakesAreSaved) {
  for (Temporary way : kBothWays) {
    for (std::size_t length : {1, 240, 241, 255}) {
      TempDir dir;
      const std::filesystem::path target = dir / std::string(length, 'n');
      test::WriteAll(target, {1});
      {
        SaveFile save(target, way);
        Write(save, {2, 3});
        save.Commit();
      }
      EXPECT_EQ(test::ReadAll(target), (Bytes{2, 3})) << WayName(way) << " " << length;
      EXPECT_EQ(EntriesIn(dir.path()), 1u) << WayName(way) << " " << length;
    }
  }
}

// A real child saves over a real file and is ended by a real signal halfway: the old
// file stays whole and nothing is left beside it. The unnamed file survives no signal,
// SIGKILL included; a file-size limit ends the child with SIGXFSZ from the kernel.
// The named file is removed on the three signals that end a run in the usual ways.
TEST(SaveFile, ASaveEndedByASignalLeavesTheOldFileAndNothingElse) {
  CORVANE_LINUX_ONLY(test::kNoSignals);
#ifndef _WIN32
  struct Case {
    Temporary way;
    int signal;
  };
  std::vector<Case> cases;
  for (int signal : {SIGKILL, SIGXFSZ, SIGPIPE, SIGALRM, SIGUSR1, SIGINT, SIGTERM, SIGHUP})
    cases.push_back({Temporary::Unnamed, signal});
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) cases.push_back({Temporary::Named, signal});

  for (const Case& c : cases) {
    const std::string what = std::string(WayName(c.way)) + " " + ::strsignal(c.signal);
    TempDir dir;
    test::WriteAll(dir / "t", {1, 2, 3});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      // SIGINT, SIGTERM and SIGHUP keep what SaveFile set up, maybe in this test's parent.
      for (int s : {SIGPIPE, SIGALRM, SIGUSR1, SIGXFSZ}) ::signal(s, SIG_DFL);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      SaveFile save(dir / "t", c.way);
      Bytes b(1 << 20, 7);
      if (c.signal == SIGXFSZ) {
        const rlimit small{1 << 16, 1 << 16};
        ::setrlimit(RLIMIT_FSIZE, &small);
      }
      save.Output().Write(b.data(), b.size());
      char ok = 1;
      if (::write(ready[1], &ok, 1) != 1) ::_exit(3);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    if (c.signal != SIGXFSZ) {
      char ok = 0;
      ASSERT_EQ(::read(ready[0], &ok, 1), 1) << what;
      EXPECT_EQ(EntriesIn(dir.path()), c.way == Temporary::Unnamed ? 1u : 2u) << what;
      ::kill(pid, c.signal);
    }
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << what << ", status " << status;
    EXPECT_EQ(test::ReadAll(dir / "t"), (Bytes{1, 2, 3})) << what;
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << what;
  }
#endif
}

}  // namespace
}  // namespace corvane::platform
