#include "platform/host_limits.h"

#include <algorithm>
#include <bit>
#include <thread>

#include "platform/windows/native.h"

namespace corvane::platform {

unsigned UsableCores() noexcept {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  return std::max(1u, std::thread::hardware_concurrency());
}

void RaiseOpenFileLimit(std::size_t) noexcept {}

}  // namespace corvane::platform
