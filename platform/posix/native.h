#pragma once
// Inside the POSIX implementation: the descriptors behind File and FolderHandle, and the
// kinds of st_mode.

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "platform/file.h"
#include "platform/folder_handle.h"

namespace corvane::platform {

struct FileAccess {
  // Takes over an open descriptor (closed by the File).
  static File Adopt(int fd, std::filesystem::path path) { return File(fd, std::move(path)); }
  static int Descriptor(const File& file) noexcept { return static_cast<int>(file.handle_); }
};

struct FolderAccess {
  static FolderHandle Adopt(int fd, std::filesystem::path path) noexcept { return FolderHandle(fd, std::move(path)); }
  static int Descriptor(const FolderHandle& folder) noexcept { return static_cast<int>(folder.handle_); }
};

// The kind of an st_mode value.
inline FileKind KindOfMode(mode_t mode) noexcept {
  switch (mode & S_IFMT) {
    case S_IFREG: return FileKind::Regular;
    case S_IFDIR: return FileKind::Folder;
    case S_IFLNK: return FileKind::Link;
    case S_IFIFO: return FileKind::Fifo;
    case S_IFCHR: return FileKind::CharDevice;
    case S_IFBLK: return FileKind::BlockDevice;
    case S_IFSOCK: return FileKind::Socket;
    default: return FileKind::None;
  }
}

}  // namespace corvane::platform
