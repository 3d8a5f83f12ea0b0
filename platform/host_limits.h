#pragma once
// What the host grants this process: cores to run on and files to hold open.

#include <cstddef>

namespace corvane::platform {

// The cores this process may run on (its CPU affinity), at least 1.
unsigned UsableCores() noexcept;

// The longest path of a file the tools write, its terminating NUL included: Linux's
// PATH_MAX. Windows takes the same (NT paths are far longer than its 260 of old), so that an
// extraction gives the same tree on both.
inline constexpr std::size_t kMaxPathBytes = 4096;

// Raises this process's soft limit on open files to at least `wanted`, as far as its
// hard limit allows; never lowers it. Hosts often set the soft limit (1024) far below
// the hard one and leave it to a program that needs more to raise it. (Windows sets no
// such limit on handles: nothing to do there.)
void RaiseOpenFileLimit(std::size_t wanted) noexcept;

}  // namespace corvane::platform
