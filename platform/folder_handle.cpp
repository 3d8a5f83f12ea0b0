// What FolderHandle's errors say, alike on every system.
#include "platform/folder_handle.h"

#include "platform/escape.h"
#include "platform/path_text.h"

#include <utility>

namespace corvane::platform {

// lock_ moves together with handle_, so a lock taken through other now lasts as long as this
// object.
FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)),
      path_(std::move(other.path_)),
      lock_(std::exchange(other.lock_, kClosed)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    // Lets go of the folder and lock held so far; once the members are overwritten nothing could
    // release them.
    Reset();
    handle_ = std::exchange(other.handle_, kClosed);
    path_ = std::move(other.path_);
    lock_ = std::exchange(other.lock_, kClosed);
  }
  return *this;
}

FolderHandle::~FolderHandle() { Reset(); }

// The two obstacles that lie in the name itself report kInvalidFilename, the others
// kFileAccessDenied, so callers that know only IoError still get a fitting code.
BlockedEntry::BlockedEntry(Obstacle obstacle, const std::filesystem::path& path, const std::string& detail)
    : IoError(obstacle == Obstacle::NameTooLong || obstacle == Obstacle::BadName ? kInvalidFilename : kFileAccessDenied,
              path, detail),
      obstacle_(obstacle) {}

// kind matters only for NotFolder and NotRegular: NotFolder with Fifo gives "a FIFO stands where a
// folder is needed", and None reads as "a regular file".
BlockedEntry BlockedEntry::For(Obstacle obstacle, const std::filesystem::path& path, FileKind kind) {
  switch (obstacle) {
    case Obstacle::Link:
      return BlockedEntry(obstacle, path, "a symbolic link stands there; nothing is written through links");
    case Obstacle::NotFolder:
      return BlockedEntry(obstacle, path, KindOfFile(kind) + " stands where a folder is needed");
    case Obstacle::NotRegular:
      return BlockedEntry(obstacle, path, KindOfFile(kind) + " stands where a file is to be written");
    case Obstacle::NameTooLong: return BlockedEntry(obstacle, path, "the name is longer than this system allows");
    case Obstacle::BadName:
      return BlockedEntry(obstacle, path, "the name holds a character this system does not allow in names");
  }
  // Reached only by a value outside the enumerators; with the empty detail, Describe adds no
  // parentheses.
  return BlockedEntry(obstacle, path, {});
}

// The message holds the path escaped, while folder_ keeps it unchanged for callers. A handler for
// IoError does not catch this type.
FolderBusy::FolderBusy(const std::filesystem::path& folder)
    : std::runtime_error("Another corvane run is at work in " + EscapeForMessage(Utf8Of(folder)) +
                         "; try again when it has finished"),
      folder_(folder) {}

}  // namespace corvane::platform
