#pragma once
// A scratch folder under TMPDIR for the micro-benchmarks' files, removed at exit.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvane::bench {

inline const std::filesystem::path& ScratchFolder() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      path = pattern;
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  return folder.path;
}

}  // namespace corvane::bench
