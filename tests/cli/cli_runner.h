#pragma once
// Runs the built corvane-cli as a child process and collects what it printed. On Windows
// the child runs without what only POSIX gives: another user, a descriptor as its stdout,
// SIGPIPE ignored, signals.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane::test {

// How a child runs, where the defaults do not fit.
struct CliOptions {
  // With the tests running as root, the child runs as user nobody, so that permissions
  // bite as they do for a user.
  bool unprivileged = false;
  // stdout goes to this descriptor (a pipe, /dev/full) instead of being captured.
  int stdoutFd = -1;
  // stderr goes to this descriptor (a terminal, where the progress bar is drawn) instead
  // of being captured.
  int stderrFd = -1;
  // The child starts with stdout closed (">&-" in a shell); stdoutFd is then not used.
  bool stdoutClosed = false;
  // The child starts with SIGPIPE ignored, as some callers start their children.
  bool ignoreSigpipe = false;
  // The folder it runs in; empty: the test's own.
  std::filesystem::path cwd;
  // "NAME=value" entries set in the child's environment over the test's own.
  std::vector<std::string> environment;
};

struct CliResult {
  int exitCode;  // 128 + the signal for a child a signal ended; -1 for one that had to be killed
  std::string out;
  std::string err;
};

// corvane-cli running in the background (no shell involved; stdin is empty), for tests
// that stop it halfway. It starts with the default actions for SIGINT, SIGTERM, SIGHUP,
// SIGPIPE (unless told otherwise), SIGALRM, SIGUSR1 and SIGXFSZ, whatever the test runner
// ignores.
class CliChild {
 public:
  explicit CliChild(const std::vector<std::string>& args, bool unprivileged = false);
  CliChild(const std::vector<std::string>& args, const CliOptions& options);
  ~CliChild();
  CliChild(const CliChild&) = delete;
  CliChild& operator=(const CliChild&) = delete;

  pid_t Pid() const noexcept { return pid_; }
  void Signal(int signal) const;
  // Waits for the end; a child still running after the timeout is killed (exit code -1),
  // so that a hang fails the test instead of stalling the suite.
  CliResult Wait(std::chrono::seconds timeout = std::chrono::seconds(120));

 private:
  std::unique_ptr<TempDir> capture_;
  pid_t pid_ = -1;
#ifdef _WIN32
  void* process_ = nullptr;  // the process's HANDLE
#endif
};

CliResult RunCli(const std::vector<std::string>& args, bool unprivileged = false);
CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options);

// The lines of a program's output, without their line ends; and how many line ends it holds.
std::vector<std::string> Lines(const std::string& text);
std::size_t LineCount(const std::string& text);

}  // namespace corvane::test
