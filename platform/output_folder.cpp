#include "platform/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/escape.h"
#include "platform/posix_call.h"

namespace corvane::platform {
namespace {

constexpr const char* kLinkDetail = "a symbolic link stands there; nothing is written through links";

// The kind of what stands at name, without following a link; 0 when nothing does.
mode_t KindAt(int dirFd, const char* name) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_mode & S_IFMT;
}

[[noreturn]] void ThrowObstacle(Obstacle obstacle, const std::filesystem::path& path, mode_t kind) {
  throw BlockedEntry::For(obstacle, path, kind);
}

// The owner's read, write and search bits, which a folder being written into needs.
constexpr mode_t kOwnerAll = S_IRWXU;

[[noreturn]] void ThrowFolderFailure(int err, int dirFd, const std::string& name, const std::filesystem::path& path) {
  const mode_t kind = KindAt(dirFd, name.c_str());
  if (kind == S_IFLNK) ThrowObstacle(Obstacle::Link, path, kind);
  if (kind != 0 && kind != S_IFDIR) ThrowObstacle(Obstacle::NotFolder, path, kind);
  ThrowErrno(err, path);
}

int OpenFolderNoFollow(int dirFd, const std::string& name) {
  return OpenAt(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

// Makes the folder name in dirFd unless something stands there already.
void MakeFolderAt(int dirFd, const std::string& name, mode_t mode, const std::filesystem::path& path) {
  if (::mkdirat(dirFd, name.c_str(), mode) == 0 || errno == EEXIST) return;
  if (errno == ENAMETOOLONG) ThrowObstacle(Obstacle::NameTooLong, path, 0);
  ThrowErrno(errno, path);
}

// Opens the folder name in dirFd, made first when missing unless make is false.
int OpenFolderAt(int dirFd, const std::string& name, mode_t mode, const std::filesystem::path& path, bool make = true) {
  if (make) MakeFolderAt(dirFd, name, mode, path);
  int fd = OpenFolderNoFollow(dirFd, name);
  if (fd < 0) ThrowFolderFailure(errno, dirFd, name, path);
  return fd;
}

// Gives the owner of the folder at fd read, write and search rights when it lacks any.
void MakeOwnerWritable(int fd, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 ||
      ((st.st_mode & kOwnerAll) != kOwnerAll && ::fchmod(fd, (st.st_mode & 07777) | kOwnerAll) != 0)) {
    const int err = errno;
    ::close(fd);
    ThrowErrno(err, path);
  }
}

// Calls visit with the name of each entry of the open folder ("." and ".." left out)
// until it returns false. Reads through a copy of fd, so fd's own position stays.
template <typename Visit>
void VisitNames(int fd, const std::filesystem::path& path, Visit visit) {
  const int copy = ::dup(fd);
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (dir == nullptr) {
    const int err = errno;
    if (copy >= 0) ::close(copy);
    ThrowErrno(err, path);
  }
  ::rewinddir(dir);
  for (const dirent* e; (e = ::readdir(dir)) != nullptr;) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!visit(e->d_name)) break;
  }
  ::closedir(dir);
}

// Whether the open folder holds any entry.
bool HoldsAnything(int fd, const std::filesystem::path& path) {
  bool found = false;
  VisitNames(fd, path, [&](const char*) {
    found = true;
    return false;  // one is enough
  });
  return found;
}

// Renames from to to in dirFd unless something stands at to; false when something does.
bool RenameNoReplace(int dirFd, const std::string& from, const std::string& to, const std::filesystem::path& path) {
  if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) ThrowErrno(errno, path);
  // A file system that cannot rename without replacing: look first.
  if (KindAt(dirFd, to.c_str()) != 0) return false;
  if (::renameat(dirFd, from.c_str(), dirFd, to.c_str()) != 0) ThrowErrno(errno, path);
  return true;
}

}  // namespace

bool MayWriteIn(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  // With the effective ids and rights, as a write would be checked.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  return errno != EACCES && errno != EROFS && errno != EPERM;
}

BlockedEntry::BlockedEntry(Obstacle obstacle, const std::filesystem::path& path, const std::string& detail)
    : IoError(obstacle == Obstacle::NameTooLong ? kInvalidFilename : kFileAccessDenied, path, detail),
      obstacle_(obstacle) {}

BlockedEntry BlockedEntry::For(Obstacle obstacle, const std::filesystem::path& path, mode_t kind) {
  switch (obstacle) {
    case Obstacle::Link: return BlockedEntry(obstacle, path, kLinkDetail);
    case Obstacle::NotFolder:
      return BlockedEntry(obstacle, path, KindOfFile(kind) + " stands where a folder is needed");
    case Obstacle::NotRegular:
      return BlockedEntry(obstacle, path, KindOfFile(kind) + " stands where a file is to be written");
    case Obstacle::NameTooLong: return BlockedEntry(obstacle, path, "the name is longer than this system allows");
  }
  return BlockedEntry(obstacle, path, {});
}

FolderBusy::FolderBusy(const std::filesystem::path& folder)
    : std::runtime_error("Another corvane run is at work in " + EscapeForMessage(folder.string()) +
                         "; try again when it has finished"),
      folder_(folder) {}

OutputFolder OutputFolder::OpenChosen(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  int fd = OpenAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) ThrowErrno(errno, dir);
  return OutputFolder(fd, folder);
}

OutputFolder OutputFolder::OpenRoot(const std::filesystem::path& parent, const std::string& name) {
  return OpenChosen(parent).Folder(name);
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OutputFolder::~OutputFolder() { Reset(); }

void OutputFolder::Reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

OutputFolder OutputFolder::Folder(const std::string& name, mode_t mode) const {
  std::filesystem::path path = path_ / name;
  const int fd = OpenFolderAt(fd_, name, mode, path);
  return OutputFolder(fd, std::move(path));
}

OutputFolder OutputFolder::Existing(const std::string& name) const {
  std::filesystem::path path = path_ / name;
  const int fd = OpenFolderAt(fd_, name, 0, path, false);
  return OutputFolder(fd, std::move(path));
}

OutputFolder OutputFolder::WorkFolder(const std::string& name) const {
  std::filesystem::path path = path_ / name;
  MakeFolderAt(fd_, name, kOwnerAll, path);
  int fd = OpenFolderNoFollow(fd_, name);
  if (fd < 0 && errno == EACCES && KindAt(fd_, name.c_str()) == S_IFDIR) {
    // An earlier run gave it a mode that does not let its owner read it. The change of
    // mode refuses links (AT_SYMLINK_NOFOLLOW), so it cannot reach through one.
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        ::fchmodat(fd_, name.c_str(), (st.st_mode & 07777) | kOwnerAll, AT_SYMLINK_NOFOLLOW) == 0)
      fd = OpenFolderNoFollow(fd_, name);
    else
      errno = EACCES;
  }
  if (fd < 0) ThrowFolderFailure(errno, fd_, name, path);
  MakeOwnerWritable(fd, path);
  return OutputFolder(fd, std::move(path));
}

File OutputFolder::CreateFile(const std::string& name, mode_t mode, ReadOnlyFile readOnly, ModeRule rule) const {
  const std::filesystem::path path = path_ / name;
  const char* n = name.c_str();
  constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  auto open = [&](int extra) { return OpenAt(fd_, n, kFlags | extra, mode); };

  int fd = open(0);
  if (fd < 0) {
    const int err = errno;
    const mode_t kind = KindAt(fd_, n);
    if (kind == S_IFLNK) ThrowObstacle(Obstacle::Link, path, kind);
    if (kind != 0 && kind != S_IFREG) ThrowObstacle(Obstacle::NotRegular, path, kind);
    if (err == ENAMETOOLONG) ThrowObstacle(Obstacle::NameTooLong, path, 0);
    const bool replace = (err == EACCES || err == EPERM) && kind == S_IFREG && readOnly == ReadOnlyFile::Replace;
    if (!replace || ::unlinkat(fd_, n, 0) != 0) ThrowErrno(err, path);
    fd = open(O_EXCL);
    if (fd < 0) ThrowErrno(errno, path);
  }

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    ThrowErrno(err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    ThrowObstacle(Obstacle::NotRegular, path, st.st_mode & S_IFMT);
  }
  bool fresh = false;
  if (st.st_nlink > 1) {
    // Emptying it would empty every other name of the file too.
    ::close(fd);
    if (::unlinkat(fd_, n, 0) != 0) ThrowErrno(errno, path);
    fd = open(O_EXCL);
    if (fd < 0) ThrowErrno(errno, path);
    fresh = true;
  } else if (st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    ThrowErrno(err, path);
  }
  // Spares the change of mode where the file has its bits already, as most new files do.
  const mode_t bits = mode & 07777;
  if (rule == ModeRule::Exact && (fresh || (st.st_mode & 07777) != bits) && ::fchmod(fd, bits) != 0) {
    const int err = errno;
    ::close(fd);
    ThrowErrno(err, path);
  }
  // Of the flags F_SETFL changes only O_NONBLOCK was given: clearing them all clears it,
  // one call per file less on an extraction of thousands.
  ::fcntl(fd, F_SETFL, 0);
  return File::Adopt(fd, path);
}

std::optional<std::string> OutputFolder::MoveAsideIfUsed(const std::string& name, const KeepTest& keep,
                                                         EarlierWork earlier) const {
  const std::filesystem::path path = path_ / name;
  const mode_t kind = KindAt(fd_, name.c_str());
  if (kind == S_IFLNK) ThrowObstacle(Obstacle::Link, path, kind);
  if (kind == 0 || (kind != S_IFDIR && earlier == EarlierWork::UsedFolder)) return std::nullopt;
  if (kind == S_IFDIR) {
    // Opened as a folder to work in, so that a run at work in it is found by its lock, even
    // when an earlier run left it unreadable; it gets its mode back before it is renamed.
    struct stat before {};
    if (::fstatat(fd_, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) ThrowErrno(errno, path);
    const OutputFolder folder = WorkFolder(name);
    folder.Lock();
    const bool used =
        earlier == EarlierWork::AnythingStanding || (HoldsAnything(folder.fd_, path) && !(keep && keep(folder)));
    folder.SetMode(before.st_mode);
    if (!used) return std::nullopt;
  }
  for (unsigned long number = 1;; ++number) {
    std::string aside = name + "." + std::to_string(number);
    if (RenameNoReplace(fd_, name, aside, path)) return aside;
  }
}

std::vector<FolderEntry> OutputFolder::Entries() const {
  std::vector<FolderEntry> entries;
  VisitNames(fd_, path_, [&](const char* name) {
    struct stat st {};
    // One that went away meanwhile is no entry.
    if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      entries.push_back({name, st.st_mode & S_IFMT, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0});
    return true;
  });
  return entries;
}

File OutputFolder::OpenFile(const std::string& name) const {
  const std::filesystem::path path = path_ / name;
  const int fd = OpenAt(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    const mode_t kind = KindAt(fd_, name.c_str());
    if (kind == S_IFLNK) ThrowObstacle(Obstacle::Link, path, kind);
    ThrowErrno(err, path);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    const mode_t kind = st.st_mode & S_IFMT;
    ::close(fd);
    if (kind != 0) ThrowObstacle(Obstacle::NotRegular, path, kind);
    ThrowErrno(err, path);
  }
  return File::Adopt(fd, path);
}

bool OutputFolder::Remove(const std::string& name) const noexcept { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

void OutputFolder::SetMode(mode_t mode) const {
  if (::fchmod(fd_, mode & 07777) != 0) ThrowErrno(errno, path_);
}

void OutputFolder::Lock(LockKind kind) const {
  const int operation = kind == LockKind::Shared ? LOCK_SH : LOCK_EX;
  if (RetryOnSignal([&] { return ::flock(fd_, operation | LOCK_NB); }) == 0) return;
  if (errno == EWOULDBLOCK) throw FolderBusy(path_);
  ThrowErrno(errno, path_);
}

}  // namespace corvane::platform
