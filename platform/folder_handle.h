#pragma once
// Folders that a command writes into (the working folder SMG, an extracted tree) or reads
// a tree from (the folder pack packs), walked
// by open folder handles: every folder and file below the root is made or opened relative
// to its parent's handle (openat with O_NOFOLLOW; on Windows NtCreateFile with a root
// folder, opening a reparse point as itself). Whatever the folder held before, no symbolic
// link (or junction) in it is ever followed, so nothing is written, truncated or deleted
// through one, and no path length limit applies below the root.
//
// Windows keeps no permission bits: the modes asked for there are not applied.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/io_error.h"

namespace corvane::platform {

// What stands where a command wanted to make a folder or a file.
enum class Obstacle {
  Link,         // a symbolic link
  NotFolder,    // a file (or anything else but a folder) where a folder is wanted
  NotRegular,   // a folder, FIFO, device or socket where a file is wanted
  NameTooLong,  // a name longer than the host takes
  BadName,      // a name the host cannot hold (on Windows: one with \ : * ? " < > | or a control character)
};

// Thrown instead of writing through or over the obstacle. An IoError, so a caller that
// does not tell it apart reports it like any other failing file call.
class BlockedEntry : public IoError {
 public:
  BlockedEntry(Obstacle obstacle, const std::filesystem::path& path, const std::string& detail);
  // With the detail that says what stands there (kind None when unknown).
  static BlockedEntry For(Obstacle obstacle, const std::filesystem::path& path, FileKind kind);
  Obstacle obstacle() const noexcept { return obstacle_; }

 private:
  Obstacle obstacle_;
};

// Another run (another process, or another command of this one) is at work in the folder.
class FolderBusy : public std::runtime_error {
 public:
  explicit FolderBusy(const std::filesystem::path& folder);
  const std::filesystem::path& folder() const noexcept { return folder_; }

 private:
  std::filesystem::path folder_;
};

// An entry of a folder as it stands, never following a link.
struct FolderEntry {
  std::string name;  // UTF-8
  FileKind kind = FileKind::None;
  std::uint64_t size = 0;    // of a regular file
  unsigned permissions = 0;  // the 07777 bits; on Windows 0755 for a folder, 0644 for a file
                             // (less the write bits when it is read-only), 0777 for a link
  std::uint32_t uid = 0;     // owner and group; 0 on Windows
  std::uint32_t gid = 0;
  std::uint64_t device = 0;  // of a character or block device, its number as the host encodes it
  // Which file it is: two names of one file (hard links) give the same pair. With the size
  // and the two times, what File::Stamp gives for it once open.
  std::uint64_t volume = 0;
  std::uint64_t fileId = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

// Whether this process may make entries in the folder: false only where it is refused
// (a read-only place, a folder it lacks the rights to); true where that cannot be told
// (a folder that is not there), so that the write itself gives the error.
bool MayWriteIn(const std::filesystem::path& folder);

// The key under which the host's folders tell names apart: the name itself on POSIX, its
// upper case on Windows, whose folders take "README" and "readme" for one name.
std::string NameKey(const std::string& name);

class FolderHandle {
 public:
  // The folder `name` inside `parent`, made when missing. `parent` is a path the user
  // chose and is opened as it is; `name` must be a real folder, not a link to one.
  // A folder that cannot be made is the failing call's error naming it ("File access
  // denied: .../SMG" in a read-only place).
  static FolderHandle OpenRoot(const std::filesystem::path& parent, const std::string& name);
  // A folder the user chose (the folder of an image, of an SBF file), opened as it is.
  static FolderHandle OpenChosen(const std::filesystem::path& folder);

  FolderHandle() = default;
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  const std::filesystem::path& Path() const noexcept { return path_; }
  bool IsOpen() const noexcept { return handle_ != kClosed; }

  // Names are UTF-8. The child folder `name`, made (with mode, less the umask) when missing.
  FolderHandle Folder(const std::string& name, unsigned mode = 0777) const;
  // The child folder `name` as it stands, never made: for work on what a run left there.
  // A link or anything but a folder is a BlockedEntry, a missing one "File not found".
  FolderHandle Existing(const std::string& name) const;

  // The child folder `name` to write into for a while: made with mode 0700 when missing;
  // one left by an earlier run gets read, write and search rights for its owner first,
  // also when that run made it read-only or unreadable. The caller gives it its final
  // mode with SetMode when done. A link there is a BlockedEntry, as for Folder.
  FolderHandle WorkFolder(const std::string& name) const;

  // Creates the file `name` for writing, or empties the regular file of that name. A link,
  // folder, FIFO, device or socket there is a BlockedEntry, left as it is. A file with
  // further hard links is replaced by a new file, so the other names keep their content.
  // A file that cannot be opened for writing stays (the failing call's error) unless
  // readOnly is Replace: then a new file takes its place, as an extraction that gave a
  // file a read-only mode needs when it runs again. A new file gets mode less the umask;
  // with ModeRule::Exact the file (new or not) gets exactly the bits of mode, and stays
  // writable through the handle returned.
  enum class ReadOnlyFile { Refuse, Replace };
  enum class ModeRule { LessUmask, Exact };
  File CreateFile(const std::string& name, unsigned mode = 0666, ReadOnlyFile readOnly = ReadOnlyFile::Refuse,
                  ModeRule rule = ModeRule::LessUmask) const;

  // What counts as earlier work at a name the caller is to write.
  enum class EarlierWork {
    UsedFolder,        // a folder that holds anything; anything else there stays
    NotAnEmptyFolder,  // anything but an empty folder: a folder is to be made there
    AnythingStanding,  // a file, a folder, a FIFO...: a file is to be made there
  };
  // Keeps earlier work: when what stands at `name` is earlier work, renames it to "name.1",
  // or to "name.2" and so on, the first name that is free, and returns the new name. What
  // is not earlier work stays as it is and gives none, and so does a folder that `keep`,
  // given it opened and locked, finds to hold nothing but what the caller would write
  // there anyway. A link there is a BlockedEntry (never followed or moved); a folder
  // another run holds (Lock) is FolderBusy.
  using KeepTest = std::function<bool(const FolderHandle& folder)>;
  std::optional<std::string> MoveAsideIfUsed(const std::string& name, const KeepTest& keep = {},
                                             EarlierWork earlier = EarlierWork::UsedFolder) const;

  // The entries of the folder (without "." and ".."), in no particular order. One that goes
  // away while they are read is left out; any other failure throws.
  std::vector<FolderEntry> Entries() const;
  // The folder itself (its name is left empty).
  FolderEntry Self() const;
  // The target of the symbolic link `name`, up to limit + 1 bytes of it (so that one longer
  // than limit is seen), as the link holds it: on Windows with / between names.
  std::string ReadLink(const std::string& name, std::size_t limit) const;
  // Opens the regular file `name` in the folder for reading; a link or anything but a
  // regular file there is a BlockedEntry.
  File OpenFile(const std::string& name) const;

  // Removes the entry `name` if it is a file or a link (the link itself, never its
  // target). False when there is nothing to remove or it cannot be removed.
  bool Remove(const std::string& name) const noexcept;

  // Gives the folder itself a mode (the permission bits are taken as they are).
  void SetMode(unsigned mode) const;

  // Takes the folder until the handle closes; FolderBusy when another run holds it in a
  // way that excludes this one. Never waits. A run that writes into the folder takes it
  // alone (Exclusive); runs that only read it (pack) may share it with one another, but
  // not with a writer, so that none reads a tree half written. (flock on the folder; on
  // Windows, which locks no folders, LockFileEx on a file named by the folder's identity
  // in the user's temporary folder, so the lock covers the runs of one user.)
  enum class LockKind { Exclusive, Shared };
  void Lock(LockKind kind = LockKind::Exclusive) const;

 private:
  friend struct FolderAccess;  // the system's implementation
  static constexpr std::intptr_t kClosed = -1;
  FolderHandle(std::intptr_t handle, std::filesystem::path path) noexcept : handle_(handle), path_(std::move(path)) {}
  void Reset() noexcept;

  std::intptr_t handle_ = kClosed;  // a descriptor, or a Windows HANDLE
  std::filesystem::path path_;
  mutable std::intptr_t lock_ = kClosed;  // Windows: the lock file held by Lock
};

}  // namespace corvane::platform
