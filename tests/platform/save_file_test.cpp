#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace corvane::platform
