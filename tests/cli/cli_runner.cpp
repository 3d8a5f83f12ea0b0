#include "cli_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::test {
namespace {

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CliChild::CliChild(const std::vector<std::string>& args, bool unprivileged)
    : CliChild(args, [unprivileged] {
        CliOptions options;
        options.unprivileged = unprivileged;
        return options;
      }()) {}

CliChild::CliChild(const std::vector<std::string>& args, const CliOptions& options)
    : capture_(std::make_unique<TempDir>()) {
  std::filesystem::permissions(capture_->path(), std::filesystem::perms::all);
  const std::string outPath = (*capture_ / "out").string(), errPath = (*capture_ / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.stdoutClosed)
    posix_spawn_file_actions_addclose(&actions, 1);
  else if (options.stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (options.stderrFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.stderrFd, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGXFSZ}) sigaddset(&defaults, s);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // An ignored signal stays ignored in the child unless it is set back to its default.
  struct sigaction pipeBefore {};
  if (options.ignoreSigpipe) {
    sigdelset(&defaults, SIGPIPE);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &pipeBefore);
  }
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> all;
  if (options.unprivileged && ::geteuid() == 0)
    all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  all.push_back(CORVANE_CLI);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> settings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& set : options.environment) replaced = replaced || set.rfind(name, 0) == 0;
    if (!replaced) settings.push_back(entry);
  }
  settings.insert(settings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (auto& s : settings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int rc = posix_spawn(&pid_, all[0].c_str(), &actions, &attr, argv.data(), envp.data());
  if (options.ignoreSigpipe) ::sigaction(SIGPIPE, &pipeBefore, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + all[0]);
}

CliChild::~CliChild() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void CliChild::Signal(int signal) const { ::kill(pid_, signal); }

CliResult CliChild::Wait(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  int code = -1;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  return {code, Slurp(*capture_ / "out"), Slurp(*capture_ / "err")};
}

CliResult RunCli(const std::vector<std::string>& args, bool unprivileged) {
  return CliChild(args, unprivileged).Wait();
}

CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options) {
  return CliChild(args, options).Wait();
}

}  // namespace corvane::test
