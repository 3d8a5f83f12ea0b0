/*
 * Reads, writes and inspects files through POSIX descriptors. The functions that open a file hand
 * its descriptor and path to FileAccess::Adopt, and the path then names the file in later errors.
 * Read and Write move the descriptor's own position, while ReadAt and WriteAt carry an offset and
 * leave it alone; both pairs run loops that finish partial transfers. Reset closes without
 * reporting a failure, Close throws on one, and both leave handle_ at kClosed, so a second call
 * does nothing.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/io_error.h"
#include "platform/posix/native.h"
#include "platform/posix/posix_call.h"

namespace corvane::platform {
namespace {

int Fd(const File& file) noexcept { return FileAccess::Descriptor(file); }

int OpenOrThrow(const std::filesystem::path& path, int flags) {
  int fd = OpenAt(AT_FDCWD, path.c_str(), flags, 0666);
  if (fd < 0) ThrowErrno(errno, path);
  return fd;
}

// Only regular files are read: a FIFO would block or never end, a device would stream
// until the disk is full. The open itself must not block, hence O_NONBLOCK until checked.
void RefuseAllButRegular(int fd, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    ThrowErrno(err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw NotARegularFile(path, KindOfMode(st.st_mode));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

// Reads until n bytes or the end of the file; read(done, at, count) is one call of read
// or pread for the bytes from done on, made again after a signal.
template <typename ReadCall>
std::size_t ReadFully(const std::filesystem::path& path, void* buffer, std::size_t n, ReadCall read) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = read(done, out + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path);
    }
    // With n = 100, reads of 60, 30 and 0 bytes make the result 90: a short count means the end of
    // the file, and errors throw.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

File File::OpenRead(const std::filesystem::path& path) {
  int fd = OpenOrThrow(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  RefuseAllButRegular(fd, path);
  return FileAccess::Adopt(fd, path);
}

// Empty when path names nothing, a link or anything else but a regular file; other failures throw.
// The look before the open spares opening a device, and the look at the descriptor covers a change
// in between.
std::optional<File> File::OpenReadIfRegular(const std::filesystem::path& path) {
  struct stat st {};
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowErrno(errno, path);
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  // Should something else have taken its place meanwhile, it is neither followed nor waited for.
  const int fd = OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // ELOOP is how O_NOFOLLOW reports a link that appeared after the first look.
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    ThrowErrno(errno, path);
  }
  File file = FileAccess::Adopt(fd, path);
  if (::fstat(fd, &st) != 0) ThrowErrno(errno, path);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

// Empties a file already there, through a link too, where CreateNew leaves it untouched and
// returns nothing.
File File::Create(const std::filesystem::path& path) {
  return FileAccess::Adopt(OpenOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC), path);
}

std::optional<File> File::CreateNew(const std::filesystem::path& path) {
  // O_EXCL checks and creates in one step, so of two processes racing for a name only one gets the
  // file.
  const int fd = OpenAt(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd >= 0) return FileAccess::Adopt(fd, path);
  if (errno == EEXIST) return std::nullopt;
  ThrowErrno(errno, path);
}

File File::OpenWrite(const std::filesystem::path& path) { return FileAccess::Adopt(OpenOrThrow(path, O_WRONLY), path); }

void File::Reset() noexcept {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

std::size_t File::Read(void* buffer, std::size_t n) {
  return ReadFully(path_, buffer, n,
                   [&](std::size_t, unsigned char* at, std::size_t count) { return ::read(Fd(*this), at, count); });
}

std::size_t File::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  return ReadFully(path_, buffer, n, [&](std::size_t done, unsigned char* at, std::size_t count) {
    // pread does not move the position as read does: with offset 1000 and 300 bytes done, the next
    // call must start at 1300.
    return ::pread(Fd(*this), at, count, static_cast<off_t>(offset + done));
  });
}

namespace {

// Writes all n bytes; write(done, at, count) is one call of write or pwrite for the bytes
// from done on.
template <typename WriteCall>
void WriteFully(const std::filesystem::path& path, const void* buffer, std::size_t n, WriteCall write) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = write(done, in + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path);
    }
    if (put == 0) throw IoError(kDiskFull, path);
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

void File::Write(const void* buffer, std::size_t n) {
  WriteFully(path_, buffer, n,
             [&](std::size_t, const unsigned char* at, std::size_t count) { return ::write(Fd(*this), at, count); });
}

void File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) {
  WriteFully(path_, buffer, n, [&](std::size_t done, const unsigned char* at, std::size_t count) {
    return ::pwrite(Fd(*this), at, count, static_cast<off_t>(offset + done));
  });
}

void File::Seek(std::uint64_t offset) {
  if (::lseek(Fd(*this), static_cast<off_t>(offset), SEEK_SET) < 0) ThrowErrno(errno, path_);
}

void File::SetSize(std::uint64_t size) {
  int rc;
  do {
    rc = ::ftruncate(Fd(*this), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) ThrowErrno(errno, path_);
}

std::uint64_t File::Position() const {
  off_t at = ::lseek(Fd(*this), 0, SEEK_CUR);
  if (at < 0) ThrowErrno(errno, path_);
  return static_cast<std::uint64_t>(at);
}

std::uint64_t File::Size() const {
  struct stat st {};
  if (::fstat(Fd(*this), &st) != 0) ThrowErrno(errno, path_);
  return static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
}

// Device and inode tell which file it is, size and times whether it changed; the change time moves
// even when the modification time is set back by hand.
FileStamp File::Stamp() const {
  struct stat st {};
  if (::fstat(Fd(*this), &st) != 0) ThrowErrno(errno, path_);
  auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

void File::Sync() {
  // The two errors let through mean that the descriptor does not support syncing, not that data
  // was lost.
  if (::fsync(Fd(*this)) != 0 && errno != EINVAL && errno != EROFS) ThrowErrno(errno, path_);
}

// Starts writing the range out without waiting for it, so it does not stand in for Sync; a length
// of 0 reaches to the end of the file.
void File::StartWriteback(std::uint64_t offset, std::uint64_t length) noexcept {
  ::sync_file_range(Fd(*this), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

void File::Reserve(std::uint64_t length) noexcept {
  // Sets blocks aside while Size stays as it was; a failure is ignored, as writes can do without,
  // and fallocate refuses a length of 0.
  if (length > 0) ::fallocate(Fd(*this), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

void File::Close() {
  if (handle_ == kClosed) return;
  // Cleared before the close, so that a throw cannot lead Reset to close the same number again, by
  // then perhaps another file's.
  const auto fd = static_cast<int>(std::exchange(handle_, kClosed));
  // On Linux the descriptor is gone even after EINTR, so close is not repeated.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, path_);
}

FileKind KindOfEntry(const std::filesystem::path& path) {
  struct stat st {};
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return KindOfMode(st.st_mode);
  if (errno == ENOENT) return FileKind::None;
  ThrowErrno(errno, path);
}

// False for an existing folder too; errno tells the reasons apart.
bool CreateFolder(const std::filesystem::path& path) noexcept { return ::mkdir(path.c_str(), 0777) == 0; }

bool DeleteFile(const std::filesystem::path& path) noexcept { return ::unlink(path.c_str()) == 0; }

// Follows links, where KindOfEntry reports the link itself.
std::uint64_t FileSize(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) ThrowErrno(errno, path);
  if (!S_ISREG(st.st_mode)) throw NotARegularFile(path, KindOfMode(st.st_mode));
  return static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
}

}  // namespace corvane::platform
