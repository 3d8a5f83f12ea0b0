#pragma once
// What a test needs of the host that Linux and Windows give in their own ways, and the
// skip, with its reason, of a case that needs what only Linux has.

#include <gtest/gtest.h>

#include <cstdlib>

// Ends the test as skipped on Windows, saying why: for cases that need what wine or
// Windows cannot give (symbolic links, FIFOs, devices, resource limits, other users).
#ifdef _WIN32
#define CORVANE_LINUX_ONLY(reason) GTEST_SKIP() << "Linux only: " << reason
#else
#define CORVANE_LINUX_ONLY(reason) static_cast<void>(0)
#endif

namespace corvane::test {

// Sets the variable of this process's environment, or removes it when value is null.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
#endif
}

}  // namespace corvane::test
