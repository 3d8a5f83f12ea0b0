#pragma once
// Caps the size of files this process may write, the way a full disk caps it: writes
// past the cap fail with EFBIG instead of raising SIGXFSZ. Undone when it goes. Linux
// only: on Windows the constructor throws, as a test that needs it skips there first
// (CORVANE_LINUX_ONLY(kNoSizeCap)).

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <stdexcept>

namespace corvane::test {

class FileSizeCap {
 public:
#ifdef _WIN32
  explicit FileSizeCap(unsigned long long) {
    throw std::logic_error("FileSizeCap is Linux's: the test should have been skipped on Windows");
  }
#else
  explicit FileSizeCap(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit capped = old_;
    capped.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &capped) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
#endif
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

#ifndef _WIN32
 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
#endif
};

}  // namespace corvane::test
