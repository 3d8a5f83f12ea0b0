#pragma once
// Inside the Windows implementation: held while a save puts its file in place, and by the
// Ctrl-C cleanup before it removes files, so that the cleanup never comes between the two
// steps of a commit (what holding the signals does on POSIX).

#include <mutex>

namespace corvane::platform {

std::mutex& CommitGuard() noexcept;

}  // namespace corvane::platform
