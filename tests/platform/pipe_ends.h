#pragma once
// A pipe for tests of writes to what has no disk and cannot seek: its write end as a
// platform::File, and what came out of its read end once that is closed.

#ifdef _WIN32
#include "platform/windows/native.h"
#else
#include <unistd.h>

#include "platform/posix/native.h"
#endif

#include <stdexcept>
#include <utility>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace corvane::platform {

class PipeEnds {
 public:
  // The pipe holds up to `room` bytes that are not read yet.
  explicit PipeEnds(unsigned room = 1 << 20) {
#ifdef _WIN32
    HANDLE write = nullptr;
    if (!::CreatePipe(&read_, &write, nullptr, room)) throw std::runtime_error("CreatePipe failed");
    writer_ = FileAccess::Adopt(write, "pipe");
#else
    static_cast<void>(room);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    read_ = fds[0];
    writer_ = FileAccess::Adopt(fds[1], "pipe");
#endif
  }
  ~PipeEnds() {
#ifdef _WIN32
    ::CloseHandle(read_);
#else
    ::close(read_);
#endif
  }
  PipeEnds(const PipeEnds&) = delete;
  PipeEnds& operator=(const PipeEnds&) = delete;

  File& Writer() noexcept { return writer_; }

  // Everything written, once the writer is closed.
  test::Bytes ReadAll() {
    test::Bytes got;
    std::uint8_t chunk[4096];
    for (;;) {
#ifdef _WIN32
      DWORD n = 0;
      if (!::ReadFile(read_, chunk, sizeof chunk, &n, nullptr) || n == 0) break;
#else
      const ssize_t n = ::read(read_, chunk, sizeof chunk);
      if (n <= 0) break;
#endif
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

 private:
#ifdef _WIN32
  HANDLE read_ = nullptr;
#else
  int read_ = -1;
#endif
  File writer_;
};

}  // namespace corvane::platform
