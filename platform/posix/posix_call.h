#pragma once
// System calls that a signal may interrupt (EINTR) are made again until they finish,
// so that Ctrl-Z and a resize of the terminal never end a command with an error.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane::platform {

template <typename Call>
auto RetryOnSignal(Call&& call) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// openat with O_CLOEXEC, made again after a signal: the descriptor, or -1 with errno set.
inline int OpenAt(int dirFd, const char* name, int flags, mode_t mode = 0) {
  return RetryOnSignal([&] { return ::openat(dirFd, name, flags | O_CLOEXEC, mode); });
}

// An open descriptor, closed once when its owner goes: a call that opens one and fails
// later on any of its paths leaves nothing open. Release hands it on (to a File).
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) noexcept : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~OwnedFd() { Reset(); }

  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Release() noexcept { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace corvane::platform
