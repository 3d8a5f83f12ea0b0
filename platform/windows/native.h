#pragma once
// Inside the Windows implementation: the system headers, the HANDLEs behind File and
// FolderHandle, text between UTF-8 and UTF-16, and files opened relative to a folder.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>
#include <winioctl.h>
#include <winternl.h>

// windows.h names these after its A/W functions; the platform's own functions of these
// names must keep them.
#undef CreateFile
#undef DeleteFile

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file.h"
#include "platform/folder_handle.h"

namespace corvane::platform {

struct FileAccess {
  // Takes over an open handle (closed by the File).
  static File Adopt(HANDLE handle, std::filesystem::path path) {
    return File(reinterpret_cast<std::intptr_t>(handle), std::move(path));
  }
  static HANDLE Handle(const File& file) noexcept { return reinterpret_cast<HANDLE>(file.handle_); }
  static std::uint64_t& Position(File& file) noexcept { return file.position_; }
};

struct FolderAccess {
  static FolderHandle Adopt(HANDLE handle, std::filesystem::path path) noexcept {
    return FolderHandle(reinterpret_cast<std::intptr_t>(handle), std::move(path));
  }
  static HANDLE Handle(const FolderHandle& folder) noexcept { return reinterpret_cast<HANDLE>(folder.handle_); }
  static std::intptr_t& Lock(const FolderHandle& folder) noexcept { return folder.lock_; }
};

// UTF-8 to UTF-16 and back; bytes that are no UTF-8 become U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The path as Windows takes it whatever its length: absolute, with the \\?\ prefix.
std::wstring SystemPath(const std::filesystem::path& path);

// The codes of IoError for a Windows error (GetLastError) or an NTSTATUS.
int IoCodeFromWin32(DWORD err) noexcept;
[[noreturn]] void ThrowWin32(DWORD err, const std::filesystem::path& path);
[[noreturn]] void ThrowNtStatus(NTSTATUS status, const std::filesystem::path& path);

// The share mode of every open: others may read, write, rename and delete, as on POSIX.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Names longer than this many UTF-16 units no Windows file system takes.
inline constexpr std::size_t kMaxNameUnits = 255;

// NtCreateFile of name (one component) in the folder root, synchronous I/O. The handle, or
// null with the status.
NTSTATUS OpenAt(HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG disposition, ULONG options,
                HANDLE* handle, ULONG attributes = FILE_ATTRIBUTE_NORMAL);

// Sets or clears the delete disposition of an open file: with delete set it goes when its
// last handle closes. Also for a read-only file.
bool SetDeleteOnClose(HANDLE h, bool deleted) noexcept;
// Deletes the open file at once where the file system can (POSIX semantics: the name goes
// now), else when its last handle closes. Also a read-only file.
bool DeleteOpen(HANDLE h) noexcept;

// Renames the open file or folder to name in the folder root, in place of what stands there
// when replace is true (NtSetInformationFile with a root folder: no path is looked up).
NTSTATUS RenameAt(HANDLE entry, HANDLE root, std::wstring_view name, bool replace) noexcept;

// The kind of an open file or folder, a reparse point (opened as itself) seen as such:
// a symbolic link or junction is a Link.
FileKind KindOfHandle(HANDLE handle) noexcept;
FileKind KindOfAttributes(DWORD attributes, DWORD reparseTag) noexcept;

// Whether a component name can be a name on Windows: not empty, not . or .., no control
// characters and none of \ / : * ? " < > |, which would name another file or a stream.
bool IsPortableName(std::wstring_view name) noexcept;

// The random letters of a temporary name.
std::wstring RandomSuffix();

}  // namespace corvane::platform
