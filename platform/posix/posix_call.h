#pragma once
// System calls that a signal may interrupt (EINTR) are made again until they finish,
// so that Ctrl-Z and a resize of the terminal never end a command with an error.

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>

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

}  // namespace corvane::platform
