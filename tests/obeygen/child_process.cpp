/*
 * Starts a program with a chosen environment, then either polls for its end under a deadline or
 * kills it.
 */
#include "child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace obeygen::test {

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  // posix_spawn takes pointers to non-const characters, and these point into args and env, which
  // outlive the call. Both arrays must end in a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // Comparing with the "=" included keeps longer names: setting HOME drops "HOME=/x" but not
    // "HOMEDIR=/y".
    for (const auto& [name, value] : set) replaced |= entry.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

// A returned status means the child has been reaped and its id is used up. After an empty result
// it has not been, and Kill can still end it.
std::optional<int> WaitFor(pid_t pid) {
  auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  // Reaps the killed child, which would otherwise stay behind as a zombie.
  waitpid(pid, nullptr, 0);
}

}  // namespace obeygen::test
