/*
 * Makes a file without a directory entry, by O_TMPFILE or by creating a named one and unlinking it
 * at once, and gives the path under /proc that reaches it through its descriptor.
 */
#include "platform/scratch_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/io_error.h"
#include "platform/posix/native.h"

namespace corvane::platform {

File CreateScratchFile(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // What kernels and file systems without O_TMPFILE answer.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = (folder / ".corvane-scratch-XXXXXX").string();
    // mkostemp writes the chosen name over the X's, so the unlink below must use this same string.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0 && ::unlink(name.c_str()) != 0) {
      // Kept because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      ThrowErrno(err, folder);
    }
  }
  if (fd < 0) ThrowErrno(errno, folder);
  return FileAccess::Adopt(fd, folder);
}

std::filesystem::path ScratchPath(const File& scratch) {
  return "/proc/self/fd/" + std::to_string(FileAccess::Descriptor(scratch));
}

}  // namespace corvane::platform
