// What File does alike on every system; the rest is in platform/<system>/file.cpp.
#include "platform/file.h"

#include <cstring>

namespace corvane::platform {

// The exchange leaves other at kClosed and position 0, so only one File ever holds the handle and
// other's destructor finds none to close.
File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)),
      path_(std::move(other.path_)),
      position_(std::exchange(other.position_, 0)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the handle and lose it.
  if (this != &other) {
    // The old handle must be released before the next line overwrites the only record of it.
    Reset();
    handle_ = std::exchange(other.handle_, kClosed);
    path_ = std::move(other.path_);
    position_ = std::exchange(other.position_, 0);
  }
  return *this;
}

File::~File() { Reset(); }

void File::ReadAtZeroFilled(std::uint64_t offset, void* buffer, std::size_t n) {
  std::size_t got = ReadAt(offset, buffer, n);
  // Clears only the tail: with n = 16 and got = 10, bytes 10 to 15 become 0.
  std::memset(static_cast<unsigned char*>(buffer) + got, 0, n - got);
}

std::string KindOfFile(FileKind kind) {
  switch (kind) {
    case FileKind::Folder: return "a folder";
    case FileKind::Fifo: return "a FIFO";
    case FileKind::CharDevice: return "a character device";
    case FileKind::BlockDevice: return "a block device";
    case FileKind::Socket: return "a socket";
    case FileKind::Link: return "a symbolic link";
    // None has no wording of its own and shares the text after the switch.
    case FileKind::None:
    case FileKind::Regular: break;
  }
  return "a regular file";
}

IoError NotARegularFile(const std::filesystem::path& path, FileKind kind) {
  return IoError(kFileAccessDenied, path, KindOfFile(kind) + ", not a regular file");
}

}  // namespace corvane::platform
