#pragma once
// Runs a piece of a test as a user without privileges, so permission checks bite even
// when the tests run as root (as CI does). The piece runs in a child process.

#include <functional>

namespace corvane::test {

// Runs body in a forked child (as user and group 65534 when the tests run as root) and
// returns its result, 0..255; -1 when the child could not be made or did not exit normally.
int RunUnprivileged(const std::function<int()>& body);

// While it lives, the calling thread checks file permissions as a user does, also when
// the tests run as root: the rights to pass over them are taken from its effective set
// and given back at the end. Threads started meanwhile are not affected otherwise.
class PermissionsBite {
 public:
  PermissionsBite();
  ~PermissionsBite();
  PermissionsBite(const PermissionsBite&) = delete;
  PermissionsBite& operator=(const PermissionsBite&) = delete;

 private:
  bool dropped_ = false;
  unsigned effective_[2] = {0, 0};
};

}  // namespace corvane::test
