#pragma once
// Raw-byte files with RAII. Every failing call throws IoError; reading past
// the end of a file is no failure, a read simply delivers fewer bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/io_error.h"

namespace corvane::platform {

// What a name in a folder stands for, as far as the tools tell kinds apart.
enum class FileKind : unsigned char {
  None,  // nothing stands there
  Regular,
  Folder,
  Link,  // a symbolic link (on Windows also a junction), never followed
  Fifo,
  CharDevice,
  BlockDevice,
  Socket,
};

// What tells one version of a file from another: which file it is (device and inode), its
// size and the times its content and its inode last changed. A file rewritten while it is
// read has another stamp afterwards, and so has another file renamed into its place.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch (Windows: since 1601)
  std::int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};

class File {
 public:
  // Opens an existing regular file for reading only. Anything else (a folder, FIFO, device
  // or socket) is refused at once with kFileAccessDenied, without blocking on the open.
  static File OpenRead(const std::filesystem::path& path);
  // Opens `path` for reading when a regular file stands there itself; nothing when nothing
  // stands there, or a symbolic link (never followed) or anything but a regular file (never
  // opened). Throws IoError when it cannot be examined or opened.
  static std::optional<File> OpenReadIfRegular(const std::filesystem::path& path);
  // Creates a file for writing, truncating one of that name.
  static File Create(const std::filesystem::path& path);
  // Creates a new file for writing where nothing has the name yet; nothing when something
  // has (a symbolic link too, which is never followed). Throws IoError on any other failure.
  static std::optional<File> CreateNew(const std::filesystem::path& path);
  // Opens an existing file for writing without truncating it.
  static File OpenWrite(const std::filesystem::path& path);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const noexcept { return handle_ != kClosed; }
  const std::filesystem::path& Path() const noexcept { return path_; }

  // Reads up to n bytes at the current position; fewer only at the end of the file.
  std::size_t Read(void* buffer, std::size_t n);
  // Reads up to n bytes at offset without moving the position; fewer only at the end.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n);
  // Reads n bytes at offset; what lies past the end of the file reads as 0.
  void ReadAtZeroFilled(std::uint64_t offset, void* buffer, std::size_t n);
  // Writes all n bytes or throws.
  void Write(const void* buffer, std::size_t n);
  // Writes all n bytes at offset without moving the position, or throws.
  void WriteAt(std::uint64_t offset, const void* buffer, std::size_t n);
  void Seek(std::uint64_t offset);
  // Makes the file `size` bytes long: cut, or grown by a hole that reads as zeros.
  void SetSize(std::uint64_t size);
  std::uint64_t Position() const;
  std::uint64_t Size() const;
  FileStamp Stamp() const;
  // Flushes what was written to the disk (fsync, FlushFileBuffers); files that cannot be
  // flushed (devices) pass.
  void Sync();
  // Starts writing the given bytes to the disk without waiting for them, so that a later
  // Sync() has less left to do. Only a hint: where it cannot be done nothing happens, and
  // Sync() reports any failure.
  void StartWriteback(std::uint64_t offset, std::uint64_t length) noexcept;
  // Sets aside disk space for the first `length` bytes the file is about to be given,
  // without changing its size, so that writing them costs less. Only a hint, like the one
  // above: where it cannot be done nothing happens, and the writes report a full disk.
  void Reserve(std::uint64_t length) noexcept;
  // Closes and reports a failure of the close itself; the destructor closes silently.
  void Close();

 private:
  // The system's implementation (platform/posix, platform/windows) makes and reaches the
  // handle: a descriptor there, a Windows HANDLE here. Both systems use -1 for none.
  friend struct FileAccess;
  static constexpr std::intptr_t kClosed = -1;
  File(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  void Reset() noexcept;

  std::intptr_t handle_ = kClosed;
  std::filesystem::path path_;
  // Where Read and Write go on Windows, where a read or write at an offset moves the
  // handle's own position; the descriptor keeps its own on POSIX.
  std::uint64_t position_ = 0;
};

// "a folder", "a FIFO", "a character device", ... for messages.
std::string KindOfFile(FileKind kind);
// kFileAccessDenied for path, which is of that kind and not a regular file.
IoError NotARegularFile(const std::filesystem::path& path, FileKind kind);

// What stands at path itself, never following a link; FileKind::None when nothing does.
// Throws IoError when it cannot be examined.
FileKind KindOfEntry(const std::filesystem::path& path);

// Creates one folder. False when it exists already or cannot be made.
bool CreateFolder(const std::filesystem::path& path) noexcept;
// Deletes a file. False when it cannot be deleted; never throws.
bool DeleteFile(const std::filesystem::path& path) noexcept;
// Size of a regular file; throws IoError when it cannot be examined or is anything else.
std::uint64_t FileSize(const std::filesystem::path& path);

}  // namespace corvane::platform
