#include "cramfs_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

#include "vdecsmg/extract_cramfs.h"

namespace corvane::test {

namespace fs = std::filesystem;

void MakeCramfs(const fs::path& source, const fs::path& image, const std::vector<std::string>& extra) {
  std::string command = "mkfs.cramfs -N little";
  for (const auto& e : extra) command += " " + e;
  command += " '" + source.string() + "' '" + image.string() + "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("mkfs.cramfs failed: " + command);
}

Tree ExpectedExtraction(const fs::path& source) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(source).string();
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) throw std::runtime_error("lstat " + it->path().string());
    if (S_ISDIR(st.st_mode)) {
      tree[rel] = std::nullopt;
    } else if (S_ISREG(st.st_mode)) {
      tree[rel] = ReadAll(it->path());
    } else if (S_ISLNK(st.st_mode)) {
      std::string target = fs::read_symlink(it->path()).string();
      tree[rel] = Bytes(target.begin(), target.end());
    } else {
      auto number = static_cast<std::uint32_t>(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? st.st_rdev & 0xFFFFFF : 0);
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
    std::string rel = it->path().lexically_relative(root).string();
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
        if (reports.progress.size() == 2 && afterFirstEntry) afterFirstEntry();
      },
      [&](const std::string& title, const std::string& text) { reports.warnings.emplace_back(title, text); }, options);
  reports.written = result.Written;
  reports.movedAside = result.MovedAside;
  reports.incompleteCount = result.Incomplete;
  reports.skippedCount = result.Skipped;
  return reports;
}

std::string ThreadsName(const ::testing::TestParamInfo<unsigned>& info) {
  return std::to_string(info.param) + (info.param == 1 ? "Thread" : "Threads");
}

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace corvane::test
