#include "obeygen/folder_lister.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "obeygen/obey_error.h"
#include "platform/path_text.h"

namespace obeygen {
namespace fs = std::filesystem;

namespace {

enum class Kind { kFile, kFolder, kFolderLink };

Kind KindOf(const fs::directory_entry& entry) {
  std::error_code ec;
  fs::file_status own = entry.symlink_status(ec);
  if (ec) return Kind::kFile;
  if (fs::is_directory(own)) return Kind::kFolder;
  if (fs::is_symlink(own)) {
    // A link whose target cannot be reached is listed like any other file.
    if (fs::is_directory(entry.status(ec)) && !ec) return Kind::kFolderLink;
  }
  return Kind::kFile;
}

std::vector<std::string> NamesOf(const std::string& folder, Kind wanted) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(corvane::platform::PathFromUtf8(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (KindOf(*it) == wanted) names.push_back(corvane::platform::Utf8Of(it->path().filename()));
  }
  if (ec) ThrowError(folder, ec);
  // std::string compares its chars as unsigned bytes, so this is byte order.
  std::sort(names.begin(), names.end());

  // Names joined with the host's separator (a backslash on Windows), as the folder's own path has it.
  constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);
  std::string prefix = folder;
  if (prefix.empty() || (prefix.back() != '/' && prefix.back() != kSeparator)) prefix += kSeparator;
  for (auto& name : names) name = prefix + name;
  return names;
}

}  // namespace

std::vector<std::string> HostFolderLister::Files(const std::string& folder) { return NamesOf(folder, Kind::kFile); }

std::vector<std::string> HostFolderLister::SubFolders(const std::string& folder) {
  return NamesOf(folder, Kind::kFolder);
}

}  // namespace obeygen
