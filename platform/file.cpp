#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/io_error.h"
#include "platform/posix_call.h"

namespace corvane::platform {
namespace {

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
    throw NotARegularFile(path, st.st_mode);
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
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

std::string KindOfFile(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a regular file";
}

IoError NotARegularFile(const std::filesystem::path& path, unsigned mode) {
  return IoError(kFileAccessDenied, path, KindOfFile(mode) + ", not a regular file");
}

File File::OpenRead(const std::filesystem::path& path) {
  int fd = OpenOrThrow(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  RefuseAllButRegular(fd, path);
  return File(fd, path);
}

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
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    ThrowErrno(errno, path);
  }
  File file(fd, path);
  if (::fstat(fd, &st) != 0) ThrowErrno(errno, path);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

File File::Create(const std::filesystem::path& path) {
  return File(OpenOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC), path);
}

File File::OpenWrite(const std::filesystem::path& path) { return File(OpenOrThrow(path, O_WRONLY), path); }

File File::Adopt(int fd, const std::filesystem::path& path) { return File(fd, path); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() { Reset(); }

void File::Reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::size_t File::Read(void* buffer, std::size_t n) {
  return ReadFully(path_, buffer, n,
                   [&](std::size_t, unsigned char* at, std::size_t count) { return ::read(fd_, at, count); });
}

std::size_t File::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  return ReadFully(path_, buffer, n, [&](std::size_t done, unsigned char* at, std::size_t count) {
    return ::pread(fd_, at, count, static_cast<off_t>(offset + done));
  });
}

void File::ReadAtZeroFilled(std::uint64_t offset, void* buffer, std::size_t n) {
  std::size_t got = ReadAt(offset, buffer, n);
  std::memset(static_cast<unsigned char*>(buffer) + got, 0, n - got);
}

void File::Write(const void* buffer, std::size_t n) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd_, in + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path_);
    }
    if (put == 0) throw IoError(kDiskFull, path_);
    done += static_cast<std::size_t>(put);
  }
}

void File::Seek(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) ThrowErrno(errno, path_);
}

void File::SetSize(std::uint64_t size) {
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) ThrowErrno(errno, path_);
}

std::uint64_t File::Position() const {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) ThrowErrno(errno, path_);
  return static_cast<std::uint64_t>(at);
}

std::uint64_t File::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno, path_);
  return static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
}

FileStamp File::Stamp() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno(errno, path_);
  auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

void File::Sync() {
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) ThrowErrno(errno, path_);
}

void File::StartWriteback(std::uint64_t offset, std::uint64_t length) noexcept {
  ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

void File::Reserve(std::uint64_t length) noexcept {
  if (length > 0) ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

void File::Close() {
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, path_);
}

bool CreateFolder(const std::filesystem::path& path) noexcept { return CreateFolder(path.c_str()); }

bool CreateFolder(const char* path) noexcept { return ::mkdir(path, 0777) == 0; }

bool DeleteFile(const std::filesystem::path& path) noexcept { return ::unlink(path.c_str()) == 0; }

std::uint64_t FileSize(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) ThrowErrno(errno, path);
  if (!S_ISREG(st.st_mode)) throw NotARegularFile(path, st.st_mode);
  return static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
}

}  // namespace corvane::platform
