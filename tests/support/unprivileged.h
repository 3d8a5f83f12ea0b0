#pragma once
// Runs a piece of a test as a user without privileges, so permission checks bite even
// when the tests run as root (as CI does). The piece runs in a child process.

#include <functional>

namespace corvane::test {

// Runs body in a forked child (as user and group 65534 when the tests run as root) and
// returns its result, 0..255; -1 when the child could not be made or did not exit normally.
int RunUnprivileged(const std::function<int()>& body);

}  // namespace corvane::test
