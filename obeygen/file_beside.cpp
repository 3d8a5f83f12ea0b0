#include "obeygen/file_beside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "obeygen/obey_error.h"

namespace obeygen {
namespace {

constexpr int kNameTries = 100;

std::string RandomSuffix(std::mt19937& random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix = ".new-";
  for (int i = 0; i < 8; ++i) suffix += kLetters[pick(random)];
  return suffix;
}

// A read or write, made again when a signal cut it short.
template <typename Call>
ssize_t Retried(Call call) {
  for (;;) {
    ssize_t n = call();
    if (n >= 0 || errno != EINTR) return n;
  }
}

void WriteAll(int fd, const char* data, std::size_t n, const std::string& path) {
  for (std::size_t done = 0; done < n;) {
    ssize_t put = Retried([&] { return ::write(fd, data + done, n - done); });
    if (put < 0) ThrowErrno(path, errno);
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

bool RegularFileAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    ThrowErrno(path, errno);
  }
  if (S_ISLNK(st.st_mode))
    throw ObeyError(path + ": is a symbolic link; obeygen writes nothing through a link (remove it first)");
  if (!S_ISREG(st.st_mode)) throw ObeyError(path + ": is not a regular file");
  return true;
}

TFileBeside::TFileBeside(std::string target) : target_(std::move(target)) {
  RegularFileAt(target_);
  std::mt19937 random(std::random_device{}());
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string name = target_ + RandomSuffix(random);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = std::move(name);
      return;
    }
    if (errno != EEXIST) ThrowErrno(target_, errno);
  }
  ThrowErrno(target_, EEXIST);
}

TFileBeside::~TFileBeside() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
}

int TFileBeside::Commit() {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) ThrowErrno(target_, errno);
  return std::exchange(fd_, -1);
}

void CopyFileBeside(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) ThrowErrno(from, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeIn{in};
  struct stat st {};
  if (::fstat(in, &st) != 0) ThrowErrno(from, errno);
  if (!S_ISREG(st.st_mode)) throw ObeyError(from + ": is not a regular file");

  TFileBeside out(to);
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = Retried([&] { return ::read(in, buffer, sizeof buffer); });
    if (got < 0) ThrowErrno(from, errno);
    if (got == 0) break;
    WriteAll(out.Descriptor(), buffer, static_cast<std::size_t>(got), to);
  }
  if (::fsync(out.Descriptor()) != 0) ThrowErrno(to, errno);
  int fd = out.Commit();
  if (::close(fd) != 0) ThrowErrno(to, errno);
}

}  // namespace obeygen
