#pragma once
// Runs the built corvane-cli as a child process and collects what it printed.

#include <string>
#include <vector>

namespace corvane::test {

struct CliResult {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs corvane-cli with the arguments (no shell involved); stdin is empty. With
// unprivileged set and the tests running as root, the child runs as user nobody, so
// that permissions bite as they do for a user.
CliResult RunCli(const std::vector<std::string>& args, bool unprivileged = false);

}  // namespace corvane::test
