/*
 * Wraps the Windows calls beneath the folder code: text conversion, absolute paths, error
 * translation, and opening, renaming, deleting and classifying entries by handle. OpenAt and
 * RenameAt use the NT calls, which take a name relative to an open folder, and return an NTSTATUS.
 * ThrowNtStatus turns such a status into a Win32 error, and ThrowWin32 throws that as an IoError
 * with the code chosen by IoCodeFromWin32. Deletion tries the newer disposition first and falls
 * back on the classic one.
 */
#include "platform/windows/native.h"

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/io_error.h"

namespace corvane::platform {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. With an explicit length no terminator is counted, so the string
  // comes out at its exact size. An empty input is answered earlier because the call rejects a
  // length of zero.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

// Gives an absolute path with the prefix that lifts the MAX_PATH limit. The prefix also switches
// off the resolving of "." and "..", so GetFullPathNameW has to do that first: C:\a\..\b becomes
// \\?\C:\b, and \\srv\share\x becomes \\?\UNC\srv\share\x.
std::wstring SystemPath(const std::filesystem::path& path) {
  const std::wstring given = path.empty() ? std::wstring(L".") : path.wstring();
  if (given.starts_with(LR"(\\?\)") || given.starts_with(LR"(\\.\)")) return given;
  DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (n == 0) return given;
  std::wstring full(n, L'\0');
  // The measuring call counts the terminator and this one does not, so the string is cut to the
  // new count.
  n = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // A device name (NUL, CON) comes back as \\.\NUL and stays so.
  if (full.starts_with(LR"(\\.\)")) return full;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

int IoCodeFromWin32(DWORD err) noexcept {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH: return kFileNotFound;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME: return kInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES: return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_DELETE_PENDING: return kFileAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return kDiskFull;
    // An error without a code of its own keeps its number: 1234 becomes kUnnamedBase + 1234.
    default: return kUnnamedBase + static_cast<int>(err);
  }
}

void ThrowWin32(DWORD err, const std::filesystem::path& path) {
  // Several Windows errors share one code, so the original error travels along as the error_code.
  throw IoError(IoCodeFromWin32(err), path, {}, std::error_code(static_cast<int>(err), std::system_category()));
}

void ThrowNtStatus(NTSTATUS status, const std::filesystem::path& path) {
  ThrowWin32(::RtlNtStatusToDosError(status), path);
}

NTSTATUS OpenAt(HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG disposition, ULONG options,
                HANDLE* handle, ULONG attributes) {
  *handle = nullptr;
  // UNICODE_STRING keeps its length in bytes in 16 bits. A name of 32768 units would take 65536
  // bytes, which the cast below would turn into 0.
  if (name.size() * sizeof(wchar_t) > 0xFFFE) return STATUS_OBJECT_NAME_INVALID;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  // SYNCHRONIZE and FILE_SYNCHRONOUS_IO_NONALERT belong together: the option needs that right, and
  // it makes later calls on the handle finish before they return.
  const NTSTATUS status = ::NtCreateFile(handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, kShareAll,
                                         disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) *handle = nullptr;
  return status;
}

namespace {

// FILE_DISPOSITION_INFO, FILE_DISPOSITION_INFO_EX (Windows 10 1709 on) and its flags.
struct Disposition {
  BOOLEAN Delete;
};
struct DispositionEx {
  ULONG Flags;
};
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr ULONG kDelete = 0x1, kPosixSemantics = 0x2, kIgnoreReadOnly = 0x10;

bool SetDisposition(HANDLE h, bool deleted) noexcept {
  Disposition info{static_cast<BOOLEAN>(deleted)};
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// Makes the file writable, which the classic disposition needs.
bool ClearReadOnly(HANDLE h) noexcept {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
  if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // Zero attributes mean "leave them as they are" to this call, so a file that was only read-only
  // has to be given FILE_ATTRIBUTE_NORMAL.
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

// Marks the open file for deletion, or takes the mark back. Only marking is tried again after
// clearing the read-only attribute, so the handle needs FILE_WRITE_ATTRIBUTES for that second
// attempt.
bool SetDeleteOnClose(HANDLE h, bool deleted) noexcept {
  return SetDisposition(h, deleted) || (deleted && ClearReadOnly(h) && SetDisposition(h, true));
}

// With POSIX semantics the name is gone once this handle closes, even while others have the file
// open, and a read-only file needs no change first. Where the system or file system refuses that,
// the classic way follows.
bool DeleteOpen(HANDLE h) noexcept {
  DispositionEx ex{kDelete | kPosixSemantics | kIgnoreReadOnly};
  return ::SetFileInformationByHandle(h, kFileDispositionInfoEx, &ex, sizeof ex) || SetDeleteOnClose(h, true);
}

NTSTATUS RenameAt(HANDLE entry, HANDLE root, std::wstring_view name, bool replace) noexcept {
  // FILE_RENAME_INFORMATION, whose name runs on past its end.
  struct RenameInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
  };
  constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
  // Never less than the structure itself, which the system checks first: a name of one
  // letter ends before the structure's padding does.
  const std::size_t size =
      std::max(sizeof(RenameInformation), offsetof(RenameInformation, FileName) + name.size() * sizeof(wchar_t));
  // Words of 64 bits align the structure, and the extra one covers the remainder of the division.
  // In a 64-bit build the name starts at byte 20 of a 24-byte structure: one letter ends at 22, so
  // size stays 24, while ten letters give 40.
  std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
  auto* info = reinterpret_cast<RenameInformation*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = root;
  info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io{};
  return ::NtSetInformationFile(entry, &io, info, static_cast<ULONG>(size), kFileRenameInformation);
}

// A reparse point with any other tag counts as the plain file or folder its attributes show. The
// tag is looked at only when the reparse attribute is set, so Entries may pass a field that
// otherwise means something else.
FileKind KindOfAttributes(DWORD attributes, DWORD reparseTag) noexcept {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT))
    return FileKind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder : FileKind::Regular;
}

// None means that the handle could not be queried. Devices and pipes are sorted out first, as
// their attributes would not tell them from regular files.
FileKind KindOfHandle(HANDLE handle) noexcept {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return FileKind::None;
  if (::GetFileType(handle) == FILE_TYPE_CHAR) return FileKind::CharDevice;
  if (::GetFileType(handle) == FILE_TYPE_PIPE) return FileKind::Fifo;
  return KindOfAttributes(info.FileAttributes, info.ReparseTag);
}

// Refusing separators, "." and ".." keeps a name to one entry of its folder, and refusing the
// colon keeps "a:b" from naming a stream of the file "a".
bool IsPortableName(std::wstring_view name) noexcept {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name)
    if (c < 0x20 || std::wstring_view(LR"(\/:*?"<>|)").find(c) != std::wstring_view::npos) return false;
  return true;
}

std::wstring RandomSuffix() {
  static constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 6> bytes{};
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    auto seed = static_cast<unsigned long long>(::GetTickCount64()) ^ ::GetCurrentProcessId();
    // Used when the system generator fails: the shift by three bits gives each byte a different
    // slice of the tick count mixed with the process id.
    for (auto& b : bytes) b = static_cast<unsigned char>(seed >>= 3);
  }
  std::wstring text;
  // The subtracted 1 leaves out the array's terminator, so 62 characters remain: byte 200 gives
  // index 14, which is "o".
  for (unsigned char b : bytes) text += kChars[b % (sizeof kChars / sizeof kChars[0] - 1)];
  return text;
}

}  // namespace corvane::platform
