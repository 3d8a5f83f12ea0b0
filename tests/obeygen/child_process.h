#pragma once
// Starting and ending other programs from a test.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace obeygen::test {

// Starts args[0] (a path) with args and env; -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env);
// This process's environment with the named variables set anew.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& set);
// How long a test waits for another program before it fails: a sanitized Qt program
// under Xvfb starts slowly on a busy machine.
inline constexpr std::chrono::seconds kPatience{180};

// The wait status once the process has ended, or nothing when it did not end in kPatience.
std::optional<int> WaitFor(pid_t pid);
void Kill(pid_t pid);

}  // namespace obeygen::test
