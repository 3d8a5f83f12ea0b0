/*
 * Passes the arguments on unchanged and writes standard output by its descriptor, returning 0 or
 * an error code.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"

namespace corvane::platform {

std::vector<std::string> StartConsoleProgram(int argc, char** argv) { return {argv, argv + argc}; }

int WriteStandardOutput(const char* data, std::size_t n) noexcept {
  while (n > 0) {
    const ssize_t done = ::write(STDOUT_FILENO, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) return kReaderGone;
      return errno == EBADF ? kNotOpenForWriting : IoCodeFromErrno(errno);
    }
    // A partial write, say 4096 of 10000 bytes, leaves 5904 for the next turn.
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return 0;
}

bool StandardErrorIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace corvane::platform
