#pragma once
// What a test needs of the host that Linux and Windows give in their own ways, and the
// skip, with its reason, of a case that needs what only Linux has.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

// Ends the test as skipped on Windows, saying why: for cases that need what wine or
// Windows cannot give (symbolic links, FIFOs, devices, resource limits, other users).
#ifdef _WIN32
#define CORVANE_LINUX_ONLY(reason) GTEST_SKIP() << "Linux only: " << reason
#else
#define CORVANE_LINUX_ONLY(reason) static_cast<void>(0)
#endif

namespace corvane::test {

// Whether the tests can make symbolic links (wine cannot), and whether files and folders
// keep permission bits (the tools give none on Windows).
#ifdef _WIN32
inline constexpr bool kHostMakesLinks = false;
inline constexpr bool kHostKeepsModes = false;
#else
inline constexpr bool kHostMakesLinks = true;
inline constexpr bool kHostKeepsModes = true;
#endif

// The reasons of the skips that recur.
inline constexpr const char* kNoLinks = "wine cannot make a Windows symbolic link";
inline constexpr const char* kNoFifos = "Windows has no FIFOs or devices in folders";
inline constexpr const char* kNoModes = "Windows keeps no owners or permission bits, and wine runs as root";
inline constexpr const char* kNoOtherUser = "no user without rights to run as under wine (fork, setuid)";
inline constexpr const char* kNoSignals = "Windows has no POSIX signals to end a child with";
inline constexpr const char* kNoSizeCap = "Windows caps no file sizes (RLIMIT_FSIZE) to stand in for a full disk";
inline constexpr const char* kNoDepth =
    "under wine each open relative to a folder costs in the folder's depth: 2,000 nested folders take many minutes";
inline constexpr const char* kNoDevFull = "Windows has no device that fails every write (/dev/full)";
inline constexpr const char* kNoControlNames = "Windows takes no control characters in names";

// Text of u8string(), whose bytes are UTF-8 on every host (string() goes through the ANSI
// code page on Windows).
inline std::string Utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// A path written with "/" between its names, with the host's separators ("\\" on Windows),
// as the tools print paths.
std::string HostPath(std::string path);

// Sets the variable of this process's environment, or removes it when value is null.
void SetEnvironment(const char* name, const char* value);

// Whether the tests run with root's rights (CI runs them as root); never on Windows.
bool RunsAsRoot();
// This process's user and group; 0 on Windows.
unsigned UserId();
unsigned GroupId();

// Linux's calls for what Windows has no form of. Each throws std::system_error when the
// call fails; on Windows each throws std::logic_error, as a test that needs one skips
// there first (CORVANE_LINUX_ONLY).
void MakeFifo(const std::filesystem::path& path, unsigned mode = 0600);
// mknod: mode holds the type bits (kTypeCharDevice, kTypeBlockDevice, kTypeFifo).
void MakeNode(const std::filesystem::path& path, unsigned mode, std::uint64_t device);
// chmod: the permission bits of what the path names (a link's target).
void SetMode(const std::filesystem::path& path, unsigned mode);
// lchown: the owner of the entry itself, a link's own too.
void SetOwner(const std::filesystem::path& path, unsigned user, unsigned group);
// Sets the umask and returns the one before.
unsigned SetUmask(unsigned mask);
// The entry's type and permission bits (lstat's st_mode, never following a link); 0 when
// nothing stands there.
unsigned ModeOf(const std::filesystem::path& path);
// What lstat tells of the entry itself.
struct EntryStat {
  unsigned mode = 0;  // type and permission bits
  unsigned user = 0, group = 0;
  std::uint64_t device = 0;  // of a device: its number (st_rdev)
  std::uint64_t size = 0;
  std::uint64_t blocks = 0;  // of 512 bytes, on the disk
};
EntryStat StatOf(const std::filesystem::path& path);

// Linux's number of a device (makedev), as images carry it; on every host.
std::uint64_t DeviceNumber(unsigned major, unsigned minor);

// st_mode's type bits, for comparing with what ModeOf gives.
inline constexpr unsigned kTypeMask = 0170000, kTypeFifo = 0010000, kTypeCharDevice = 0020000, kTypeFolder = 0040000,
                          kTypeBlockDevice = 0060000, kTypeRegular = 0100000, kTypeLink = 0120000,
                          kTypeSocket = 0140000;

}  // namespace corvane::test
