// A write that fails half-way is reported, and leaves no file open.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/io_error.h"
#include "support/file_size_cap.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class WriteFailure : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(WriteFailure);

TEST_P(WriteFailure, FullDiskIsReportedWithTheFileBeingWritten) {
  TempDir dir;
  Bytes small = Pattern(1000, 41), large = Pattern(600000, 42);
  WriteAll(
      dir / "cg.smg",
      BuildCramfs(Dir("", {RegularFile("small", small), RegularFile("large", large), RegularFile("never", small)})));
  std::size_t descriptors = OpenDescriptorCount();
  try {
    FileSizeCap cap(64 * 1024);
    Extract(dir / "cg.smg", 1);
    ADD_FAILURE() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.code(), platform::kDiskFull);
    EXPECT_EQ(e.path(), dir / "rootCG1" / "large");
    EXPECT_EQ(e.Describe(), "Disk full: " + (dir / "rootCG1" / "large").string());
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(ReadAll(dir / "rootCG1" / "small"), small);
  EXPECT_EQ(std::filesystem::file_size(dir / "rootCG1" / "large"), 64u * 1024);
  EXPECT_FALSE(std::filesystem::exists(dir / "rootCG1" / "never"));
}

}  // namespace
}  // namespace corvane::test
