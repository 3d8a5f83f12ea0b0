// A write that fails half-way is reported, and leaves no file open.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "cramfs_builder.h"
#include "cramfs_fixture.h"
#include "platform/io_error.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {
namespace {

class WriteFailure : public OnThreads {};
CORVANE_ON_ONE_AND_TWO_THREADS(WriteFailure);

// Caps the size of files this process may write, the way a full disk caps it: writes
// past the cap fail with EFBIG instead of raising SIGXFSZ.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit capped = old_;
    capped.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &capped) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_P(WriteFailure, FullDiskIsReportedWithTheFileBeingWritten) {
  TempDir dir;
  Bytes small = Pattern(1000, 41), large = Pattern(600000, 42);
  WriteAll(dir / "cg.smg", BuildCramfs(Dir("", {RegularFile("small", small), RegularFile("large", large),
                                                RegularFile("never", small)})));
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
