/*
 * Finds how many cores the process may use and raises the soft limit on open files. Neither
 * function reports a failure: the first falls back to another count, the second leaves the limit
 * alone.
 */
#include "platform/host_limits.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

namespace corvane::platform {

unsigned UsableCores() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the cores in the affinity mask, which may be fewer than the machine has.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void RaiseOpenFileLimit(std::size_t wanted) noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  // The soft limit may go no higher than the hard one: wanting 65536 under a hard limit of 4096
  // sets 4096.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(wanted)
                                                   : std::min(limit.rlim_max, static_cast<rlim_t>(wanted));
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace corvane::platform
