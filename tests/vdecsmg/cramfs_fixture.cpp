/*
 * Gives extraction tests their input, their expected result and a record of the run. MakeCramfs
 * packs a source folder into an image, ExtractRecording runs the extractor and collects its
 * callbacks, and DiffTrees compares the Tree that ExpectedExtraction derives from the source with
 * the one Snapshot reads from the output. Both trees are keyed by path relative to their root,
 * which makes them comparable.
 */
#include "cramfs_fixture.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <stdexcept>

#include "support/host.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {

namespace fs = std::filesystem;

void MakeCramfs(const fs::path& source, const fs::path& image, const std::vector<std::string>& extra) {
#ifdef _WIN32
  static_cast<void>(source);
  static_cast<void>(image);
  static_cast<void>(extra);
  throw std::logic_error("mkfs.cramfs is Linux's: the test should have been skipped on Windows");
#else
  std::string command = "mkfs.cramfs -N little";
  for (const auto& e : extra) command += " " + e;
  // The shell runs this line: single quotes guard spaces in the two paths, so neither may contain
  // a single quote, while extra goes in unquoted. The tool's output is discarded, which leaves the
  // command as the only detail in the exception.
  command += " '" + source.string() + "' '" + image.string() + "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  // A child killed by a signal has no exit status, so WIFEXITED must be asked before WEXITSTATUS.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("mkfs.cramfs failed: " + command);
#endif
}

Tree ExpectedExtraction(const fs::path& source) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(source).generic_string();
    // symlink_status does not follow links, so a link to a folder is recorded as a link.
    const fs::file_type type = fs::symlink_status(it->path()).type();
    if (type == fs::file_type::directory) {
      tree[rel] = std::nullopt;
    } else if (type == fs::file_type::regular) {
      tree[rel] = ReadAll(it->path());
    } else if (type == fs::file_type::symlink) {
      std::string target = fs::read_symlink(it->path()).string();
      tree[rel] = Bytes(target.begin(), target.end());
    } else {
      const bool device = type == fs::file_type::character || type == fs::file_type::block;
      // A device number of 0x0103 becomes 03 01 00 00; a FIFO keeps number 0.
      auto number = static_cast<std::uint32_t>(device ? StatOf(it->path()).device & 0xFFFFFF : 0);
      tree[rel + ".dev"] = Bytes{static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                                 static_cast<std::uint8_t>(number >> 16), 0};
    }
  }
  return tree;
}

Tree Snapshot(const fs::path& root) {
  Tree tree;
  const std::string odd = "<not a regular file>";
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).generic_string();
    // Asked first because is_directory and is_regular_file follow links and would report the
    // target instead.
    if (it->is_symlink()) {
      tree[rel] = Bytes(odd.begin(), odd.end());
    } else if (it->is_directory()) {
      tree[rel] = std::nullopt;
    } else if (it->is_regular_file()) {
      tree[rel] = ReadAll(it->path());
    } else {
      tree[rel] = Bytes(odd.begin(), odd.end());
    }
  }
  return tree;
}

// The first pass finds missing and differing paths, the second those only in actual. No content is
// unequal to empty content, so a folder in place of an empty file is reported.
std::string DiffTrees(const Tree& expected, const Tree& actual) {
  std::string diff;
  auto describe = [](const std::optional<Bytes>& v) {
    return v ? "a file of " + std::to_string(v->size()) + " bytes" : std::string("a folder");
  };
  for (const auto& [path, content] : expected) {
    auto found = actual.find(path);
    if (found == actual.end())
      diff += "missing: " + path + "\n";
    else if (found->second != content)
      diff += "differs: " + path + " is " + describe(found->second) + ", expected " + describe(content) + "\n";
  }
  for (const auto& [path, content] : actual)
    if (!expected.count(path)) diff += "unexpected: " + path + " (" + describe(content) + ")\n";
  return diff;
}

Reports ExtractRecording(const fs::path& image, std::uint8_t cg, unsigned threads,
                         const std::function<void()>& afterFirstEntry) {
  return ExtractRecording(vdecsmg::ImageInside{image}, cg, threads, afterFirstEntry);
}

Reports ExtractRecording(const vdecsmg::ImageInside& image, std::uint8_t cg, unsigned threads,
                         const std::function<void()>& afterFirstEntry) {
  // The callbacks below append to this by reference and without a lock, so the extractor must not
  // run two of them at once.
  Reports reports;
  vdecsmg::ExtractOptions options;
  options.threads = threads;
  options.incomplete = [&](const std::string& path, const std::string& reason) {
    reports.incomplete.emplace_back(path, reason);
  };
  options.damaged = [&](const std::string& path, const std::string& reason) {
    reports.damaged.emplace_back(path, reason);
  };
  options.movedAside = [&](const fs::path& earlier, const fs::path& aside) {
    reports.movedAsideCalls.emplace_back(earlier, aside);
  };
  const vdecsmg::CramfsExtraction result = vdecsmg::ExtractCramfsImage(
      image, cg,
      [&](int percent) {
        reports.progress.push_back(percent);
        // Testing for exactly the second report makes the hook run at most once; the first report
        // is taken as the root's.
        if (reports.progress.size() == 2 && afterFirstEntry) afterFirstEntry();
      },
      [&](const std::string& title, const std::string& text) { reports.warnings.emplace_back(title, text); }, options);
  reports.written = result.written;
  reports.movedAside = result.movedAside;
  reports.incompleteCount = result.incomplete;
  reports.skippedCount = result.skipped;
  return reports;
}

// Gives "1Thread" and "2Threads"; GoogleTest accepts only letters, digits and underscores in these
// names.
std::string ThreadsName(const ::testing::TestParamInfo<unsigned>& info) {
  return std::to_string(info.param) + (info.param == 1 ? "Thread" : "Threads");
}

std::size_t OpenDescriptorCount() {
#ifdef _WIN32
  DWORD handles = 0;
  if (!::GetProcessHandleCount(::GetCurrentProcess(), &handles))
    throw std::runtime_error("GetProcessHandleCount failed");
  return handles;
#else
  std::size_t count = 0;
  // Listing the folder opens a descriptor that is itself counted, so compare two results rather
  // than reading one as exact.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
#endif
}

}  // namespace corvane::test
