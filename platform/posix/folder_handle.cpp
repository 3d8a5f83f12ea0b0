#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/posix/native.h"
#include "platform/posix/posix_call.h"

namespace corvane::platform {
namespace {

int Fd(const FolderHandle& folder) noexcept { return FolderAccess::Descriptor(folder); }

// The kind of what stands at name, without following a link; None when nothing does.
FileKind KindAt(int dirFd, const char* name) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::None;
  return KindOfMode(st.st_mode);
}

[[noreturn]] void ThrowObstacle(Obstacle obstacle, const std::filesystem::path& path, FileKind kind) {
  throw BlockedEntry::For(obstacle, path, kind);
}

FolderEntry EntryOf(std::string name, const struct stat& st) {
  FolderEntry e;
  e.name = std::move(name);
  e.kind = KindOfMode(st.st_mode);
  e.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  e.permissions = st.st_mode & 07777;
  e.uid = st.st_uid;
  e.gid = st.st_gid;
  e.device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? static_cast<std::uint64_t>(st.st_rdev) : 0;
  e.volume = st.st_dev;
  e.fileId = st.st_ino;
  auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  e.modified = nanoseconds(st.st_mtim);
  e.changed = nanoseconds(st.st_ctim);
  return e;
}

// The owner's read, write and search bits, which a folder being written into needs.
constexpr mode_t kOwnerAll = S_IRWXU;

[[noreturn]] void ThrowFolderFailure(int err, int dirFd, const std::string& name, const std::filesystem::path& path) {
  const FileKind kind = KindAt(dirFd, name.c_str());
  if (kind == FileKind::Link) ThrowObstacle(Obstacle::Link, path, kind);
  if (kind != FileKind::None && kind != FileKind::Folder) ThrowObstacle(Obstacle::NotFolder, path, kind);
  ThrowErrno(err, path);
}

int OpenFolderNoFollow(int dirFd, const std::string& name) {
  return OpenAt(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

// Makes the folder name in dirFd unless something stands there already.
void MakeFolderAt(int dirFd, const std::string& name, mode_t mode, const std::filesystem::path& path) {
  if (::mkdirat(dirFd, name.c_str(), mode) == 0 || errno == EEXIST) return;
  if (errno == ENAMETOOLONG) ThrowObstacle(Obstacle::NameTooLong, path, FileKind::None);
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
      ((st.st_mode & kOwnerAll) != kOwnerAll && ::fchmod(fd, (st.st_mode & 07777) | kOwnerAll) != 0))
    ThrowErrno(errno, path);
}

struct FolderStreamCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Calls visit with the name of each entry of the open folder ("." and ".." left out)
// until it returns false. Reads through a copy of fd, so fd's own position stays; the
// copy is closed on every way out, a visit that throws included. A listing the system
// cannot finish is an error: a part of it would look like the whole.
template <typename Visit>
void VisitNames(int fd, const std::filesystem::path& path, Visit visit) {
  OwnedFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.IsOpen()) ThrowErrno(errno, path);
  const std::unique_ptr<DIR, FolderStreamCloser> dir(::fdopendir(copy.Get()));
  if (!dir) ThrowErrno(errno, path);
  copy.Release();  // closedir closes it
  ::rewinddir(dir.get());
  for (;;) {
    errno = 0;  // readdir tells the end from a failure only by errno
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) ThrowErrno(errno, path);
      return;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!visit(e->d_name)) return;
  }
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
  if (KindAt(dirFd, to.c_str()) != FileKind::None) return false;
  if (::renameat(dirFd, from.c_str(), dirFd, to.c_str()) != 0) ThrowErrno(errno, path);
  return true;
}

}  // namespace

std::string NameKey(const std::string& name) { return name; }

bool MayWriteIn(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  // With the effective ids and rights, as a write would be checked.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  return errno != EACCES && errno != EROFS && errno != EPERM;
}

FolderHandle FolderHandle::OpenChosen(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  int fd = OpenAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) ThrowErrno(errno, dir);
  return FolderAccess::Adopt(fd, folder);
}

FolderHandle FolderHandle::OpenRoot(const std::filesystem::path& parent, const std::string& name) {
  return OpenChosen(parent).Folder(name);
}

void FolderHandle::Reset() noexcept {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

FolderHandle FolderHandle::Folder(const std::string& name, unsigned mode) const {
  std::filesystem::path path = path_ / name;
  const int fd = OpenFolderAt(Fd(*this), name, mode, path);
  return FolderAccess::Adopt(fd, std::move(path));
}

FolderHandle FolderHandle::Existing(const std::string& name) const {
  std::filesystem::path path = path_ / name;
  const int fd = OpenFolderAt(Fd(*this), name, 0, path, false);
  return FolderAccess::Adopt(fd, std::move(path));
}

FolderHandle FolderHandle::WorkFolder(const std::string& name) const {
  std::filesystem::path path = path_ / name;
  MakeFolderAt(Fd(*this), name, kOwnerAll, path);
  int fd = OpenFolderNoFollow(Fd(*this), name);
  if (fd < 0 && errno == EACCES && KindAt(Fd(*this), name.c_str()) == FileKind::Folder) {
    // An earlier run gave it a mode that does not let its owner read it. The change of
    // mode refuses links (AT_SYMLINK_NOFOLLOW), so it cannot reach through one.
    struct stat st {};
    if (::fstatat(Fd(*this), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        ::fchmodat(Fd(*this), name.c_str(), (st.st_mode & 07777) | kOwnerAll, AT_SYMLINK_NOFOLLOW) == 0)
      fd = OpenFolderNoFollow(Fd(*this), name);
    else
      errno = EACCES;
  }
  if (fd < 0) ThrowFolderFailure(errno, Fd(*this), name, path);
  FolderHandle folder = FolderAccess::Adopt(fd, path);
  MakeOwnerWritable(fd, path);
  return folder;
}

File FolderHandle::CreateFile(const std::string& name, unsigned mode, ReadOnlyFile readOnly, ModeRule rule) const {
  const std::filesystem::path path = path_ / name;
  const char* n = name.c_str();
  constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  auto open = [&](int extra) { return OwnedFd(OpenAt(Fd(*this), n, kFlags | extra, mode)); };

  OwnedFd fd = open(0);
  if (!fd.IsOpen()) {
    const int err = errno;
    const FileKind kind = KindAt(Fd(*this), n);
    if (kind == FileKind::Link) ThrowObstacle(Obstacle::Link, path, kind);
    if (kind != FileKind::None && kind != FileKind::Regular) ThrowObstacle(Obstacle::NotRegular, path, kind);
    if (err == ENAMETOOLONG) ThrowObstacle(Obstacle::NameTooLong, path, FileKind::None);
    const bool replace =
        (err == EACCES || err == EPERM) && kind == FileKind::Regular && readOnly == ReadOnlyFile::Replace;
    if (!replace || ::unlinkat(Fd(*this), n, 0) != 0) ThrowErrno(err, path);
    fd = open(O_EXCL);
    if (!fd.IsOpen()) ThrowErrno(errno, path);
  }

  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) ThrowErrno(errno, path);
  if (!S_ISREG(st.st_mode)) ThrowObstacle(Obstacle::NotRegular, path, KindOfMode(st.st_mode));
  bool fresh = false;
  if (st.st_nlink > 1) {
    // Emptying it would empty every other name of the file too.
    fd.Reset();
    if (::unlinkat(Fd(*this), n, 0) != 0) ThrowErrno(errno, path);
    fd = open(O_EXCL);
    if (!fd.IsOpen()) ThrowErrno(errno, path);
    fresh = true;
  } else if (st.st_size > 0 && ::ftruncate(fd.Get(), 0) != 0) {
    ThrowErrno(errno, path);
  }
  // Spares the change of mode where the file has its bits already, as most new files do.
  const mode_t bits = mode & 07777;
  if (rule == ModeRule::Exact && (fresh || (st.st_mode & 07777) != bits) && ::fchmod(fd.Get(), bits) != 0)
    ThrowErrno(errno, path);
  // Of the flags F_SETFL changes only O_NONBLOCK was given: clearing them all clears it,
  // one call per file less on an extraction of thousands.
  ::fcntl(fd.Get(), F_SETFL, 0);
  return FileAccess::Adopt(fd.Release(), path);
}

std::optional<std::string> FolderHandle::MoveAsideIfUsed(const std::string& name, const KeepTest& keep,
                                                         EarlierWork earlier) const {
  const std::filesystem::path path = path_ / name;
  const FileKind kind = KindAt(Fd(*this), name.c_str());
  if (kind == FileKind::Link) ThrowObstacle(Obstacle::Link, path, kind);
  if (kind == FileKind::None || (kind != FileKind::Folder && earlier == EarlierWork::UsedFolder)) return std::nullopt;
  if (kind == FileKind::Folder) {
    // Opened as a folder to work in, so that a run at work in it is found by its lock, even
    // when an earlier run left it unreadable; it gets its mode back before it is renamed.
    struct stat before {};
    if (::fstatat(Fd(*this), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) ThrowErrno(errno, path);
    const FolderHandle folder = WorkFolder(name);
    folder.Lock();
    const bool used =
        earlier == EarlierWork::AnythingStanding || (HoldsAnything(Fd(folder), path) && !(keep && keep(folder)));
    folder.SetMode(before.st_mode);
    if (!used) return std::nullopt;
  }
  for (unsigned long number = 1;; ++number) {
    std::string aside = name + "." + std::to_string(number);
    if (RenameNoReplace(Fd(*this), name, aside, path)) return aside;
  }
}

std::vector<FolderEntry> FolderHandle::Entries() const {
  std::vector<FolderEntry> entries;
  VisitNames(Fd(*this), path_, [&](const char* name) {
    struct stat st {};
    if (::fstatat(Fd(*this), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      entries.push_back(EntryOf(name, st));
    else if (errno != ENOENT)  // one that went away meanwhile is no entry
      ThrowErrno(errno, path_ / name);
    return true;
  });
  return entries;
}

FolderEntry FolderHandle::Self() const {
  struct stat st {};
  if (::fstat(Fd(*this), &st) != 0) ThrowErrno(errno, path_);
  return EntryOf({}, st);
}

std::string FolderHandle::ReadLink(const std::string& name, std::size_t limit) const {
  std::string target(limit + 1, '\0');
  const ssize_t n = ::readlinkat(Fd(*this), name.c_str(), target.data(), target.size());
  if (n < 0) ThrowErrno(errno, path_ / name);
  target.resize(static_cast<std::size_t>(n));
  return target;
}

File FolderHandle::OpenFile(const std::string& name) const {
  const std::filesystem::path path = path_ / name;
  OwnedFd fd(OpenAt(Fd(*this), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.IsOpen()) {
    const int err = errno;
    const FileKind kind = KindAt(Fd(*this), name.c_str());
    if (kind == FileKind::Link) ThrowObstacle(Obstacle::Link, path, kind);
    ThrowErrno(err, path);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    const FileKind kind = KindOfMode(st.st_mode);
    if (kind != FileKind::None) ThrowObstacle(Obstacle::NotRegular, path, kind);
    ThrowErrno(err, path);
  }
  return FileAccess::Adopt(fd.Release(), path);
}

bool FolderHandle::Remove(const std::string& name) const noexcept {
  return ::unlinkat(Fd(*this), name.c_str(), 0) == 0;
}

void FolderHandle::SetMode(unsigned mode) const {
  if (::fchmod(Fd(*this), mode & 07777) != 0) ThrowErrno(errno, path_);
}

void FolderHandle::Lock(LockKind kind) const {
  const int operation = kind == LockKind::Shared ? LOCK_SH : LOCK_EX;
  if (RetryOnSignal([&] { return ::flock(Fd(*this), operation | LOCK_NB); }) == 0) return;
  if (errno == EWOULDBLOCK) throw FolderBusy(path_);
  ThrowErrno(errno, path_);
}

}  // namespace corvane::platform
