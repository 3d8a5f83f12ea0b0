// A write that fails half-way is reported, and leaves no file open.

#include <gtest/gtest.h>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/io_error.h"
#include "support/file_size_cap.h"
#include "support/host.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class WriteFailure : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(WriteFailure);

// Where the earlier tree went is told before anything is written, so that a run that
// fails later has said it all the same.
TEST_P(WriteFailure, FullDiskIsReportedWithTheFileBeingWritten) {
  CORVANE_LINUX_ONLY(test::kNoSizeCap);
  TempDir dir;
  Bytes small = Pattern(1000, 41), large = Pattern(600000, 42);
  WriteAll(
      dir / "cg.smg",
      BuildCramfs(Dir("", {RegularFile("small", small), RegularFile("large", large), RegularFile("never", small)})));
  std::filesystem::create_directory(dir / "rootCG1");
  WriteAll(dir / "rootCG1" / "mine", Text("earlier"));
  std::size_t descriptors = OpenDescriptorCount();
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> movedAside;
  vdecsmg::ExtractOptions options;
  options.threads = Threads();
  options.movedAside = [&](const std::filesystem::path& earlier, const std::filesystem::path& aside) {
    movedAside.emplace_back(earlier, aside);
  };
  try {
    FileSizeCap cap(64 * 1024);
    vdecsmg::ExtractCramfsImage(dir / "cg.smg", 1, {}, {}, options);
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
  EXPECT_EQ(
      movedAside,
      (std::vector<std::pair<std::filesystem::path, std::filesystem::path>>{{dir / "rootCG1", dir / "rootCG1.1"}}));
  EXPECT_EQ(ReadAll(dir / "rootCG1.1" / "mine"), Text("earlier"));
}

}  // namespace
}  // namespace corvane::test
