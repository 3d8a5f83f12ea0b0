/*
 * Checks the usable core count against the standard library's, and the raising of the soft
 * open-file limit in a child process, whose return codes 10 to 13 tell which step failed.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <thread>

#include "platform/host_limits.h"
#include "support/host.h"
#include "support/unprivileged.h"

namespace corvane::platform {
namespace {

TEST(HostLimits, UsableCoresIsBetweenOneAndTheMachinesCount) {
  const unsigned cores = UsableCores();
  EXPECT_GE(cores, 1u);
  // The library may return 0 for an unknown count, which bounds nothing.
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(cores, std::thread::hardware_concurrency());
  }
}

TEST(HostLimits, OpenFileLimitIsRaisedWithinTheHardLimitAndNeverLowered) {
  CORVANE_LINUX_ONLY("Windows sets no limit on open files to raise");
#ifndef _WIN32
  // In a child process, so that the limits of the test program stay as they were.
  const int rc = test::RunUnprivileged([] {
    // Soft limit 64, hard limit 3000; setting them fails if the inherited hard limit is lower and
    // the process is unprivileged.
    rlimit limit{64, 3000};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    RaiseOpenFileLimit(2000);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur != 2000) return 11;
    RaiseOpenFileLimit(100);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur != 2000) return 12;
    // 5000 is above the hard limit, so the soft limit stops at 3000.
    RaiseOpenFileLimit(5000);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur == 3000 && limit.rlim_max == 3000 ? 0 : 13;
  });
  EXPECT_EQ(rc, 0);
#endif
}

}  // namespace
}  // namespace corvane::platform
