#pragma once
// Real CRAMFS images from mkfs.cramfs, the trees they should extract to, and a
// recording run of the extractor.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {

inline constexpr const char* kNoMkfs = "mkfs.cramfs, which makes the real images, is a Linux program";

// Runs mkfs.cramfs -N little [extra...] source image; throws when it fails. mkfs.cramfs is
// a Linux program: a test that needs it skips on Windows (kNoMkfs).
void MakeCramfs(const std::filesystem::path& source, const std::filesystem::path& image,
                const std::vector<std::string>& extra = {});

// Relative path (with "/" between names) -> content; no content marks a folder.
using Tree = std::map<std::string, std::optional<Bytes>>;

// What extraction writes for the tree at source: folders as folders, files with their
// bytes, a symbolic link as a file holding its target, a FIFO as "<name>.dev" holding
// 00 00 00 00 and a device as "<name>.dev" holding its 24-bit number little-endian.
Tree ExpectedExtraction(const std::filesystem::path& source);
// The tree at root as it is on disk; anything but folders and regular files is recorded
// with the content "<not a regular file>" so that it shows in a diff.
Tree Snapshot(const std::filesystem::path& root);
// One line per difference; empty when the trees are equal.
std::string DiffTrees(const Tree& expected, const Tree& actual);

// The reports of one extraction.
struct Reports {
  std::vector<int> progress;
  std::vector<std::pair<std::string, std::string>> warnings;    // title, text
  std::vector<std::pair<std::string, std::string>> incomplete;  // path, reason
  std::vector<std::pair<std::string, std::string>> damaged;     // path, "page N: why"
  std::filesystem::path written;                                // what the extraction returned
  std::filesystem::path movedAside;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> movedAsideCalls;  // earlier, aside
  std::uint64_t incompleteCount = 0;
  std::uint64_t skippedCount = 0;
};
// threads 0: every core, as the window and the CLI run it. afterFirstEntry, when given,
// runs once, when the first entry below the root is written (from its progress report),
// to change the output while the extraction runs.
Reports ExtractRecording(const std::filesystem::path& image, std::uint8_t cg, unsigned threads = 0,
                         const std::function<void()>& afterFirstEntry = {});
// The same for an image that lies inside a larger file.
Reports ExtractRecording(const vdecsmg::ImageInside& image, std::uint8_t cg, unsigned threads = 0,
                         const std::function<void()>& afterFirstEntry = {});

// Extraction tests run on one thread and on two: a suite derives from this and is
// instantiated with CORVANE_ON_ONE_AND_TWO_THREADS(Suite).
class OnThreads : public ::testing::TestWithParam<unsigned> {
 protected:
  unsigned Threads() const { return GetParam(); }
  Reports Extract(const std::filesystem::path& image, std::uint8_t cg) const {
    return ExtractRecording(image, cg, Threads());
  }
};
std::string ThreadsName(const ::testing::TestParamInfo<unsigned>& info);
#define CORVANE_ON_ONE_AND_TWO_THREADS(Suite) \
  INSTANTIATE_TEST_SUITE_P(Threads, Suite, ::testing::Values(1u, 2u), ::corvane::test::ThreadsName)

// Open file descriptors (Windows: handles) of this process, to show that nothing is left open.
std::size_t OpenDescriptorCount();

}  // namespace corvane::test
