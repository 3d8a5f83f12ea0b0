/*
 * Implements files on Windows handles. The opening functions turn a path into a raw handle, check
 * its kind where only regular files will do, and hand it to a File, which owns it from then on.
 * All data pass through ReadAt and WriteAt, which send the offset with each call; Read, Write and
 * Seek only keep a position in the object. System errors become exceptions that name the path,
 * except in functions that are noexcept or that have a return value for a missing or existing
 * entry.
 */
#include "platform/file.h"

#include <algorithm>
#include <limits>

#include "platform/io_error.h"
#include "platform/windows/native.h"

namespace corvane::platform {
namespace {

HANDLE H(const File& file) noexcept { return FileAccess::Handle(file); }

// Opens path; a folder is opened too (FILE_FLAG_BACKUP_SEMANTICS), so that it is named as
// what it is rather than refused with "access denied".
HANDLE OpenOrThrow(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), access, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowWin32(::GetLastError(), path);
  return h;
}

// Only regular files are read: a pipe would block or never end, a device would stream.
void RefuseAllButRegular(HANDLE h, const std::filesystem::path& path) {
  // The handle has no owner yet, so it must be closed here before the throw.
  const FileKind kind = KindOfHandle(h);
  if (kind == FileKind::Regular) return;
  ::CloseHandle(h);
  // None means a missing entry elsewhere, which an open handle cannot be, so an unknown kind is
  // reported as a device.
  throw NotARegularFile(path, kind == FileKind::None ? FileKind::CharDevice : kind);
}

// One ReadFile or WriteFile call takes at most this many bytes.
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

// Splits the offset into the two 32-bit halves that the system takes: 0x100000005 gives Offset 5
// and OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

File File::OpenRead(const std::filesystem::path& path) {
  HANDLE h = OpenOrThrow(path, GENERIC_READ, OPEN_EXISTING);
  RefuseAllButRegular(h, path);
  return FileAccess::Adopt(h, path);
}

std::optional<File> File::OpenReadIfRegular(const std::filesystem::path& path) {
  // The reparse point itself, never what it points at.
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
    ThrowWin32(err, path);
  }
  // Adopted before the kind is checked, so that the handle is closed on the early return as well.
  File file = FileAccess::Adopt(h, path);
  if (KindOfHandle(h) != FileKind::Regular) return std::nullopt;
  return file;
}

// CREATE_ALWAYS empties a file that already exists. The kind is not checked here, unlike in
// OpenRead.
File File::Create(const std::filesystem::path& path) {
  return FileAccess::Adopt(OpenOrThrow(path, GENERIC_WRITE | GENERIC_READ, CREATE_ALWAYS), path);
}

// The test for an existing entry and the creation are one step in the system, so two callers
// racing for a name cannot both get a file.
std::optional<File> File::CreateNew(const std::filesystem::path& path) {
  // CREATE_NEW fails on a reparse point of that name as on any other entry.
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE | GENERIC_READ, kShareAll, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) return FileAccess::Adopt(h, path);
  const DWORD err = ::GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::nullopt;
  ThrowWin32(err, path);
}

// Keeps the present content; a missing file is an error.
File File::OpenWrite(const std::filesystem::path& path) {
  return FileAccess::Adopt(OpenOrThrow(path, GENERIC_WRITE | GENERIC_READ, OPEN_EXISTING), path);
}

// Drops the result of CloseHandle because it may not throw; Close is the way to learn of a
// failure. May be called again on a closed File.
void File::Reset() noexcept {
  if (handle_ != kClosed) ::CloseHandle(H(*this));
  handle_ = kClosed;
  position_ = 0;
}

// Reads and writes name their offset, so that threads may read one file at once; the
// position of Read and Write is the File's own.
std::size_t File::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    // Handles opened in this file lack FILE_FLAG_OVERLAPPED, so the call still waits for its data;
    // the structure merely carries the offset.
    OVERLAPPED at = At(offset + done);
    DWORD got = 0;
    if (!::ReadFile(H(*this), out + done, static_cast<DWORD>(std::min(n - done, kMaxCall)), &got, &at)) {
      const DWORD err = ::GetLastError();
      // With an offset given, reading at the end of the file is reported as an error, not as 0
      // bytes; both count as the end here.
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) break;
      ThrowWin32(err, path_);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::size_t File::Read(void* buffer, std::size_t n) {
  const std::size_t got = ReadAt(position_, buffer, n);
  // Moves by what was really read, so after a short read the position stands at the end of the
  // data.
  position_ += got;
  return got;
}

// Writes all n bytes or throws; after a throw, part of them may already be in the file.
void File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    OVERLAPPED at = At(offset + done);
    DWORD put = 0;
    if (!::WriteFile(H(*this), in + done, static_cast<DWORD>(std::min(n - done, kMaxCall)), &put, &at))
      ThrowWin32(::GetLastError(), path_);
    // A call that succeeds without taking a byte would repeat forever, so it is treated as a full
    // disk.
    if (put == 0) throw IoError(kDiskFull, path_);
    done += put;
  }
}

void File::Write(const void* buffer, std::size_t n) {
  WriteAt(position_, buffer, n);
  // Not reached when WriteAt throws, so the position then still marks the start of the failed
  // write.
  position_ += n;
}

void File::Seek(std::uint64_t offset) { position_ = offset; }

// Cuts or extends the file. The position stays as it is, even when it now lies past the end.
void File::SetSize(std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(H(*this), FileEndOfFileInfo, &end, sizeof end)) ThrowWin32(::GetLastError(), path_);
}

std::uint64_t File::Position() const { return position_; }

std::uint64_t File::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(H(*this), &size)) ThrowWin32(::GetLastError(), path_);
  // A negative size would turn into a huge unsigned one, so it becomes 0.
  return static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0));
}

// Identifies the file by volume and 64-bit index, the latter joined from two halves, and adds size
// and times. Ticks times 100 are nanoseconds: one second is 10,000,000 ticks and gives
// 1,000,000,000.
FileStamp File::Stamp() const {
  FILE_BASIC_INFO basic{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandleEx(H(*this), FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandle(H(*this), &info))
    ThrowWin32(::GetLastError(), path_);
  // 100-nanosecond ticks since 1601; only differences matter here.
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, Size(),
          basic.LastWriteTime.QuadPart * 100, basic.ChangeTime.QuadPart * 100};
}

void File::Sync() {
  if (!::FlushFileBuffers(H(*this))) {
    const DWORD err = ::GetLastError();
    // Handles with nothing to flush, such as a console, answer with these codes, which is no
    // failure.
    if (err != ERROR_INVALID_HANDLE && err != ERROR_INVALID_FUNCTION) ThrowWin32(err, path_);
  }
}

void File::StartWriteback(std::uint64_t, std::uint64_t) noexcept {}

void File::Reserve(std::uint64_t length) noexcept {
  // An allocation below the present size cuts the file there, and 0 would empty it, so length must
  // not be less than what the file already holds. Otherwise this is only a hint, whose failure is
  // ignored.
  if (length == 0) return;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
  ::SetFileInformationByHandle(H(*this), FileAllocationInfo, &allocation, sizeof allocation);
}

void File::Close() {
  if (handle_ == kClosed) return;
  // Marked closed before the call, so that a throw below cannot lead to a second CloseHandle on
  // the same value.
  HANDLE h = reinterpret_cast<HANDLE>(std::exchange(handle_, kClosed));
  position_ = 0;
  if (!::CloseHandle(h)) ThrowWin32(::GetLastError(), path_);
}

FileKind KindOfEntry(const std::filesystem::path& path) {
  // The reparse point itself; attributes alone, so that no share mode stands in the way.
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return FileKind::None;
    ThrowWin32(err, path);
  }
  const FileKind kind = KindOfHandle(h);
  ::CloseHandle(h);
  return kind;
}

// False also when the folder already exists. An exception from SystemPath would end the program in
// a noexcept function, so it becomes false too.
bool CreateFolder(const std::filesystem::path& path) noexcept {
  try {
    return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
  } catch (...) {
    return false;
  }
}

bool DeleteFile(const std::filesystem::path& path) noexcept {
  try {
    return ::DeleteFileW(SystemPath(path).c_str()) != 0;
  } catch (...) {
    return false;
  }
}

// Asks for attributes only, which is enough for the size. Unlike KindOfEntry it follows a link and
// measures the file behind it.
std::uint64_t FileSize(const std::filesystem::path& path) {
  HANDLE h = OpenOrThrow(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
  RefuseAllButRegular(h, path);
  File file = FileAccess::Adopt(h, path);
  return file.Size();
}

}  // namespace corvane::platform
