#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "pipe_ends.h"
#include "platform/copy_range.h"
#include "platform/io_error.h"
#include "support/host.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempDir;

Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  from = std::min(from, b.size());
  n = std::min(n, b.size() - from);
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// Ranges inside, across and past the end of the source, into a file that already
// holds bytes (they stay in front), on the same file system and across two, where
// the kernel refuses to copy and the buffer does the work. The kernel copies where the
// offsets agree within their pages (4098 and 2), the buffer everywhere else.
TEST(CopyRange, CopiesTheRangeBehindWhatTheTargetHolds) {
  const Bytes source = test::Pattern(300000, 7);
  struct Case {
    std::uint64_t offset, n;
  } cases[] = {{0, 300000},   {5, 70000},   {4098, 250000}, {8194, 300000},
               {299990, 100}, {300000, 10}, {400000, 10},   {123, 0}};
  TempDir here;
  std::vector<fs::path> places = {here.path()};
  if (fs::is_directory("/dev/shm")) places.push_back("/dev/shm");
  test::WriteAll(here / "source", source);
  std::vector<std::uint8_t> buffer(4096);
  const std::string name = "corvane-copy-range-" + std::to_string(std::random_device()());
  for (const fs::path& place : places) {
    for (const Case& c : cases) {
      const fs::path target = place / name;
      test::WriteAll(target, {1, 2});
      File from = File::OpenRead(here / "source");
      File to = File::OpenWrite(target);
      to.Seek(2);
      const std::uint64_t copied = CopyRange(from, c.offset, c.n, to, buffer);
      to.Close();
      Bytes expected = {1, 2};
      const Bytes part = Slice(source, c.offset, c.n);
      expected.insert(expected.end(), part.begin(), part.end());
      EXPECT_EQ(copied, part.size()) << place << " " << c.offset << "+" << c.n;
      EXPECT_EQ(test::ReadAll(target), expected) << place << " " << c.offset << "+" << c.n;
      fs::remove(target);
    }
  }
}

TEST(CopyRange, TargetsTheKernelCannotCopyToGoThroughTheBuffer) {
  TempDir dir;
  const Bytes source = test::Pattern(20000, 3);
  test::WriteAll(dir / "source", source);
  PipeEnds pipe;
  File from = File::OpenRead(dir / "source");
  std::vector<std::uint8_t> buffer(1000);
  EXPECT_EQ(CopyRange(from, 100, 20000, pipe.Writer(), buffer), 19900u);
  pipe.Writer().Close();
  EXPECT_EQ(pipe.ReadAll(), Slice(source, 100, 20000));
}

TEST(CopyRange, AFullDiskIsTheTargetsError) {
  CORVANE_LINUX_ONLY(test::kNoDevFull);
  TempDir dir;
  test::WriteAll(dir / "source", test::Pattern(10000));
  File from = File::OpenRead(dir / "source");
  File full = File::OpenWrite("/dev/full");
  std::vector<std::uint8_t> buffer(4096);
  try {
    CopyRange(from, 0, 10000, full, buffer);
    FAIL() << "a copy to /dev/full succeeded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), kDiskFull);
    EXPECT_EQ(e.path(), "/dev/full");
  }
}

}  // namespace
}  // namespace corvane::platform
