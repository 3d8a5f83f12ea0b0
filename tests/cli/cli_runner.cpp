/*
 * Starts corvane-cli as a child process, with separate code for Windows and for POSIX, and gives
 * back its exit code and output. The constructor sends stdout and stderr into files in a temporary
 * folder of the object's own, so a child that prints a lot does not stall on a full pipe while
 * nobody reads. Wait sees the child end, or kills it at the timeout, and only then reads the
 * files. It also clears the process member, which tells the destructor that no child is left to
 * kill. RunCli does the whole round in one call.
 */
#include "cli_runner.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. The constructor reads from it the variables that
// the child inherits.
extern char** environ;
#endif

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::test {
namespace {

// A file that does not open reads as an empty string. That is the normal case on POSIX when stdout
// or stderr went to a descriptor or was closed, since no capture file is made then.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The lambda is called on the spot, because a delegating constructor has no body in which to fill
// in the options first.
CliChild::CliChild(const std::vector<std::string>& args, bool unprivileged)
    : CliChild(args, [unprivileged] {
        CliOptions options;
        options.unprivileged = unprivileged;
        return options;
      }()) {}

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& utf8) {
  // MultiByteToWideChar fails for a length of zero, so empty text never reaches it. The first call
  // below only asks for the length, the second converts.
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// One argument as the C runtime's parser reads it back: quoted, with the backslashes before
// a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument has to be quoted, or it would vanish from the command line and shift those
  // after it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote: one backslash and a quote become
    // three backslashes and the quote, while the backslash in C:\dir is written once.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes are doubled; otherwise the last one would
  // escape that quote.
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// The TRUE makes the handle inheritable, without which the child could not use it as a standard
// stream.
HANDLE Inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  return h;
}

}  // namespace

// The program is started by CreateProcess with its output in files; what only POSIX gives
// (another user, SIGPIPE, a descriptor as stdout, signals) the tests that need it skip.
CliChild::CliChild(const std::vector<std::string>& args, const CliOptions& options)
    : capture_(std::make_unique<TempDir>()) {
  if (options.unprivileged || options.stdoutFd >= 0 || options.stderrFd >= 0 || options.ignoreSigpipe)
    throw std::logic_error(
        "another user, a descriptor as stdout or stderr and SIGPIPE are Linux's: skip the test on Windows");
  std::wstring commandLine = Quoted(Wide(CORVANE_CLI));
  for (const std::string& a : args) commandLine += L" " + Quoted(Wide(a));

  // The environment block: this process's variables, those given set over them.
  std::wstring environment;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
    const std::wstring entry = e;
    // The search starts at 1 because Windows keeps entries whose name itself begins with "=", such
    // as "=C:=C:\dir". The name keeps its "=", so that "PATH=" does not match "PATHEXT=...".
    const std::wstring name = entry.substr(0, entry.find(L'=', 1) + 1);
    bool replaced = false;
    for (const std::string& set : options.environment) replaced = replaced || Wide(set).rfind(name, 0) == 0;
    if (!replaced) environment += entry + L'\0';
  }
  ::FreeEnvironmentStringsW(block);
  for (const std::string& set : options.environment) environment += Wide(set) + L'\0';
  // An empty string ends the block, hence one more null after the last entry's own.
  environment += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  // A stdout closed (">&-" in a shell) stands, for a Windows child, as one it cannot write
  // to: the handle is open for reading only.
  startup.hStdOutput =
      Inheritable(*capture_ / "out", options.stdoutClosed ? GENERIC_READ : GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = Inheritable(*capture_ / "err", GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION info{};
  const BOOL started =
      ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       environment.data(), options.cwd.empty() ? nullptr : options.cwd.c_str(), &startup, &info);
  // Fetched before the handles are closed, since those calls may overwrite the error code.
  const DWORD startError = started ? 0 : ::GetLastError();
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) ::CloseHandle(h);
  if (!started)
    throw std::runtime_error("cannot start " + std::string(CORVANE_CLI) + ": error " + std::to_string(startError));
  ::CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = static_cast<pid_t>(info.dwProcessId);
}

CliChild::~CliChild() {
  if (process_ == nullptr) return;
  ::TerminateProcess(process_, 1);
  ::WaitForSingleObject(process_, INFINITE);
  ::CloseHandle(process_);
}

void CliChild::Signal(int) const { throw std::logic_error("signals are Linux's: skip the test on Windows"); }

CliResult CliChild::Wait(std::chrono::seconds timeout) {
  int code = -1;
  const DWORD milliseconds = static_cast<DWORD>(std::chrono::milliseconds(timeout).count());
  if (::WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0) {
    DWORD exit = 0;
    if (::GetExitCodeProcess(process_, &exit)) code = static_cast<int>(exit);
  } else {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
  }
  ::CloseHandle(process_);
  process_ = nullptr;
  pid_ = -1;
  // stderr is text, its lines ending in CRLF; stdout is bytes, and is taken as it came.
  std::string err = Slurp(*capture_ / "err");
  // Only the CR is erased, so "a\r\nb" becomes "a\nb" and the tests can expect the same text on
  // both platforms.
  for (std::size_t at; (at = err.find("\r\n")) != std::string::npos;) err.erase(at, 1);
  return {code, Slurp(*capture_ / "out"), err};
}

#else

CliChild::CliChild(const std::vector<std::string>& args, const CliOptions& options)
    : capture_(std::make_unique<TempDir>()) {
  // Lets a child running as another user into the folder. The capture files themselves are opened
  // before setpriv changes the user.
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
  // File actions run in the order they were added, so the capture files are opened before the
  // child changes folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // An ignored signal stays ignored in the child unless it is set back to its default.
  struct sigaction pipeBefore {};
  // Spawn attributes can reset a signal to its default but not ignore it. So this process ignores
  // SIGPIPE for a moment, the child inherits that, and the old action is put back right after the
  // spawn.
  if (options.ignoreSigpipe) {
    sigdelset(&defaults, SIGPIPE);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &pipeBefore);
  }
  // An empty mask, so that a signal the test thread blocks is not blocked in the child too.
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> all;
  // Needed only for root; any other user is unprivileged already. setpriv replaces itself with the
  // program, so pid_ is still the CLI's and signals reach it.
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

  // posix_spawn returns the error instead of setting errno, and looks for no program on PATH. The
  // strings behind argv and envp must stay unchanged until it returns.
  int rc = posix_spawn(&pid_, all[0].c_str(), &actions, &attr, argv.data(), envp.data());
  if (options.ignoreSigpipe) ::sigaction(SIGPIPE, &pipeBefore, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + all[0]);
}

CliChild::~CliChild() {
  // The check matters: kill takes -1 as every process the caller may signal. After the kill,
  // waitpid collects the child so that no zombie stays.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

// For a child not yet waited for; Wait resets pid_, which then names no child.
void CliChild::Signal(int signal) const { ::kill(pid_, signal); }

// Asks every 5 ms without blocking, so that the deadline can be checked in between. The steady
// clock keeps a change of the system time from moving the deadline.
CliResult CliChild::Wait(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  int code = -1;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child ended by SIGTERM (15) gives 143, as in a shell.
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
  // The child has been collected and its number may be given to another process, so the destructor
  // must not use it.
  pid_ = -1;
  return {code, Slurp(*capture_ / "out"), Slurp(*capture_ / "err")};
}

#endif

// A last line without a line end counts here but not in LineCount: "a\nb" gives two lines and one
// line end. Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The result holds copies of the output, so it outlives the child object and its capture folder.
CliResult RunCli(const std::vector<std::string>& args, bool unprivileged) {
  return CliChild(args, unprivileged).Wait();
}

CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options) {
  return CliChild(args, options).Wait();
}

}  // namespace corvane::test
