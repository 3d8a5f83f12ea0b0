#pragma once
// A folder that cannot become a CRAMFS image as it is: a size, name or number the
// format cannot hold, or a tree that changed while it was packed. The message names
// the entry. File I/O failures are platform::IoError instead.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/escape.h"
#include "platform/path_text.h"

namespace corvane::cramfs_pack {

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path on disk or in the image as a PackError message shows it.
inline std::string EscapedPath(const std::filesystem::path& path) {
  return platform::EscapeForMessage(platform::Utf8Of(path));
}

}  // namespace corvane::cramfs_pack
