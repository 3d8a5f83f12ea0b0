/*
 * Makes permission checks apply to tests run as root, in two ways. RunUnprivileged forks, gives up
 * root in the child and brings the body's result back as the exit status; PermissionsBite stays in
 * the process and lowers the calling thread's effective capabilities until it is destroyed. On
 * Windows both throw.
 */
#include "support/unprivileged.h"

#ifdef _WIN32

#include <stdexcept>

namespace corvane::test {

// Windows has no fork and no setuid; the tests that need them skip there.
int RunUnprivileged(const std::function<int()>&) {
  throw std::logic_error("RunUnprivileged is Linux's: the test should have been skipped on Windows");
}
PermissionsBite::PermissionsBite() {
  throw std::logic_error("PermissionsBite is Linux's: the test should have been skipped on Windows");
}
PermissionsBite::~PermissionsBite() = default;

}  // namespace corvane::test

#else

#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace corvane::test {

int RunUnprivileged(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int rc = 255;
    // setuid comes last: once root is gone, the two group calls would be refused. Exit status 254
    // means this step failed, 253 that body threw.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(254);
    try {
      rc = body();
    } catch (const std::exception&) {
      rc = 253;
    }
    ::_exit(rc & 0xFF);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

namespace {

bool Capabilities(__user_cap_data_struct (&data)[2], bool set) {
  // Version 3 splits the capabilities over two 32-bit words, hence data[2]; pid 0 is the calling
  // thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

constexpr unsigned kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);  // all in the first word

}  // namespace

PermissionsBite::PermissionsBite() {
  __user_cap_data_struct data[2]{};
  if (!Capabilities(data, false)) return;
  effective_[0] = data[0].effective;
  effective_[1] = data[1].effective;
  // The permitted set is untouched, which is what lets the destructor raise these again. Destroy
  // the object on the same thread.
  data[0].effective &= ~kOverrides;
  dropped_ = Capabilities(data, true);
}

PermissionsBite::~PermissionsBite() {
  __user_cap_data_struct data[2]{};
  if (!dropped_ || !Capabilities(data, false)) return;
  data[0].effective = effective_[0];
  data[1].effective = effective_[1];
  Capabilities(data, true);
}

}  // namespace corvane::test

#endif
