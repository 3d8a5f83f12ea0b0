/*
 * Does the host-dependent work of the tests in two sets of functions with the same signatures, one
 * for Linux and one for Windows. The Linux calls that make or change an entry hand their result to
 * Check, which turns a failure into an exception; their Windows forms end in LinuxOnly. HostPath
 * is shared by both.
 */
#include "support/host.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace corvane::test {
namespace {

#ifndef _WIN32
// Pass the call's result straight in: errno is read here, and another call in between could change
// it.
void Check(int rc, const char* call, const std::filesystem::path& path) {
  if (rc != 0) throw std::system_error(errno, std::generic_category(), std::string(call) + " " + path.string());
}
#else
// noreturn lets the Windows SetUmask, ModeOf and StatOf have a result type but no return
// statement.
[[noreturn]] void LinuxOnly(const char* call) {
  throw std::logic_error(std::string(call) + " is Linux's: the test should have been skipped on Windows");
}
#endif

}  // namespace

std::string HostPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = static_cast<char>(std::filesystem::path::preferred_separator);
  return path;
}

#ifndef _WIN32

void SetEnvironment(const char* name, const char* value) {
  if (value != nullptr)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

bool RunsAsRoot() { return ::geteuid() == 0; }
unsigned UserId() { return ::geteuid(); }
unsigned GroupId() { return ::getegid(); }

// The umask is taken off mode: 0666 under a umask of 022 makes a FIFO of 0644. SetMode is not cut
// that way.
void MakeFifo(const std::filesystem::path& path, unsigned mode) {
  Check(::mkfifo(path.c_str(), static_cast<mode_t>(mode)), "mkfifo", path);
}

void MakeNode(const std::filesystem::path& path, unsigned mode, std::uint64_t device) {
  Check(::mknod(path.c_str(), static_cast<mode_t>(mode), static_cast<dev_t>(device)), "mknod", path);
}

void SetMode(const std::filesystem::path& path, unsigned mode) {
  Check(::chmod(path.c_str(), static_cast<mode_t>(mode)), "chmod", path);
}

void SetOwner(const std::filesystem::path& path, unsigned user, unsigned group) {
  Check(::lchown(path.c_str(), user, group), "lchown", path);
}

unsigned SetUmask(unsigned mask) { return ::umask(static_cast<mode_t>(mask)); }

unsigned ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  // Any failure of lstat gives 0, not only a missing entry, where StatOf throws.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

EntryStat StatOf(const std::filesystem::path& path) {
  struct stat st {};
  Check(::lstat(path.c_str(), &st), "lstat", path);
  return {st.st_mode,
          st.st_uid,
          st.st_gid,
          static_cast<std::uint64_t>(st.st_rdev),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_blocks)};
}

std::uint64_t DeviceNumber(unsigned major, unsigned minor) { return ::makedev(major, minor); }

#else

void SetEnvironment(const char* name, const char* value) { ::_putenv_s(name, value != nullptr ? value : ""); }

bool RunsAsRoot() { return false; }
unsigned UserId() { return 0; }
unsigned GroupId() { return 0; }

void MakeFifo(const std::filesystem::path&, unsigned) { LinuxOnly("mkfifo"); }
void MakeNode(const std::filesystem::path&, unsigned, std::uint64_t) { LinuxOnly("mknod"); }
void SetMode(const std::filesystem::path&, unsigned) { LinuxOnly("chmod"); }
void SetOwner(const std::filesystem::path&, unsigned, unsigned) { LinuxOnly("lchown"); }
unsigned SetUmask(unsigned) { LinuxOnly("umask"); }
unsigned ModeOf(const std::filesystem::path&) { LinuxOnly("lstat"); }
EntryStat StatOf(const std::filesystem::path&) { LinuxOnly("lstat"); }

// glibc's makedev, written out.
std::uint64_t DeviceNumber(unsigned major, unsigned minor) {
  // Widened first, as shifting a 32-bit value by 32 is undefined.
  const std::uint64_t ma = major, mi = minor;
  // The major's low 12 bits go to bits 8-19 and the rest to 44-63; the minor's low 8 stay at 0-7
  // and the rest go to 20-43. Major 8, minor 1 gives 0x801; minor 256 alone gives 0x100000.
  return ((ma & 0x00000FFFu) << 8) | ((ma & 0xFFFFF000u) << 32) | (mi & 0x000000FFu) | ((mi & 0xFFFFFF00u) << 12);
}

#endif

}  // namespace corvane::test
