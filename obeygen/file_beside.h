#pragma once
// obeygen writes no file through a symbolic link. What lies at a name it is to write is
// looked at without following a link, and the new bytes go to a temporary file beside it
// (made with O_EXCL, which follows no link) that is then renamed onto the name: a rename
// replaces the name itself, never what a link planted there meanwhile leads to. A link at
// the name is refused with a message, as is anything else that is no regular file.

#include <string>

#include "platform/file.h"

namespace obeygen {

// Whether a regular file lies at path. Throws ObeyError when a link or anything else but
// a regular file lies there, or when the name cannot be looked at.
bool RegularFileAt(const std::string& path);

// A new file that is to take target's name: open for writing under a temporary name
// beside it until Commit. Removed again when it is destroyed uncommitted. Errors name
// target.
class TFileBeside {
 public:
  explicit TFileBeside(std::string target);
  ~TFileBeside();
  TFileBeside(const TFileBeside&) = delete;
  TFileBeside& operator=(const TFileBeside&) = delete;

  corvane::platform::File& Output() noexcept { return file_; }
  // Renames the file onto target and hands it, still open, to the caller.
  corvane::platform::File Commit();

 private:
  std::string target_;
  std::string temporary_;
  corvane::platform::File file_;
};

// Copies the regular file from onto to, flushed to the disk before it takes to's name.
void CopyFileBeside(const std::string& from, const std::string& to);

}  // namespace obeygen
