/*
 * Works on the entries of a folder on Windows from an open folder handle plus a single entry name:
 * it opens, creates, lists, moves aside, deletes and locks. A typical member call builds a full
 * path for error reports, checks the name with NameOf, opens it relative to the handle through
 * OpenAt without following links, and then asks KindOfHandle what was really opened. When an open
 * fails, KindAt looks at the name again so that the exception can tell a link or a wrong kind from
 * a plain system error. Handles start with OpenChosen, and Folder or Existing lead on from there.
 * A handle may also carry a lock, taken by Lock and given up by Reset.
 */
#include "platform/folder_handle.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/escape.h"
#include "platform/io_error.h"
#include "platform/path_text.h"
#include "platform/windows/native.h"

namespace corvane::platform {
namespace {

HANDLE H(const FolderHandle& folder) noexcept { return FolderAccess::Handle(folder); }

// What a folder handle is opened with: enough to list it and to make and open entries in it.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// Reparse points are opened as themselves, never followed.
constexpr ULONG kNoFollow = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;

// An Owned is empty when null, so a CreateFileW result has to be compared with
// INVALID_HANDLE_VALUE before it is put in one.
struct HandleCloser {
  void operator()(HANDLE h) const noexcept { ::CloseHandle(h); }
};
using Owned = std::unique_ptr<void, HandleCloser>;

[[noreturn]] void ThrowObstacle(Obstacle obstacle, const std::filesystem::path& path, FileKind kind) {
  throw BlockedEntry::For(obstacle, path, kind);
}

// The name as Windows takes it, or the obstacle it is.
std::wstring NameOf(const std::string& name, const std::filesystem::path& path) {
  std::wstring wide = Wide(name);
  // Wide replaces malformed bytes instead of failing, so the UTF-8 test has to look at the
  // original bytes, not at the converted name.
  if (!IsUtf8(name) || !IsPortableName(wide)) ThrowObstacle(Obstacle::BadName, path, FileKind::None);
  // The limit counts UTF-16 units: a character outside the basic plane takes two.
  if (wide.size() > kMaxNameUnits) ThrowObstacle(Obstacle::NameTooLong, path, FileKind::None);
  return wide;
}

// The kind of what stands at name, without following a link; None when nothing does.
FileKind KindAt(HANDLE root, const std::wstring& name) {
  HANDLE h = nullptr;
  // Every failed open gives None, whatever its status was. Callers that are explaining an earlier
  // failure then fall back on the status of their own call.
  if (!NT_SUCCESS(OpenAt(root, name, FILE_READ_ATTRIBUTES, FILE_OPEN, kNoFollow, &h))) return FileKind::None;
  const Owned owned(h);
  return KindOfHandle(h);
}

// Chooses the most telling error for a failed folder open by looking at the name a second time. A
// regular file in the way, for example, gives NotFolder instead of the bare system error. If
// nothing is found, or a folder is, the kind explains nothing and the status decides.
[[noreturn]] void ThrowFolderFailure(NTSTATUS status, HANDLE root, const std::wstring& name,
                                     const std::filesystem::path& path) {
  const FileKind kind = KindAt(root, name);
  if (kind == FileKind::Link) ThrowObstacle(Obstacle::Link, path, kind);
  if (kind != FileKind::None && kind != FileKind::Folder) ThrowObstacle(Obstacle::NotFolder, path, kind);
  if (status == STATUS_OBJECT_NAME_INVALID) ThrowObstacle(Obstacle::BadName, path, FileKind::None);
  ThrowNtStatus(status, path);
}

// Opens the folder name in root, made first when missing unless make is false.
HANDLE OpenFolderAt(HANDLE root, const std::wstring& name, const std::filesystem::path& path, bool make) {
  HANDLE h = nullptr;
  // FILE_OPEN_IF opens or makes the folder in one step, so two callers making the same folder both
  // get it, with no gap between a test and the creation.
  const NTSTATUS status =
      OpenAt(root, name, kFolderAccess, make ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE | kNoFollow, &h);
  if (!NT_SUCCESS(status)) ThrowFolderFailure(status, root, name, path);
  Owned owned(h);
  // Success does not prove a real folder: a junction or a symbolic link to a folder is opened as
  // itself and satisfies FILE_DIRECTORY_FILE. If this throws, owned closes the handle; otherwise
  // release hands it to the caller.
  const FileKind kind = KindOfHandle(h);
  if (kind != FileKind::Folder)
    ThrowObstacle(kind == FileKind::Link ? Obstacle::Link : Obstacle::NotFolder, path, kind);
  return static_cast<HANDLE>(owned.release());
}

// Deletes the file or link name in root (a link to a folder too, never a real folder).
bool DeleteAt(HANDLE root, const std::wstring& name) noexcept {
  HANDLE h = nullptr;
  // FILE_WRITE_ATTRIBUTES is asked for because DeleteOpen may have to clear the read-only
  // attribute through this same handle.
  if (!NT_SUCCESS(OpenAt(root, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN, kNoFollow, &h)))
    return false;
  const Owned owned(h);
  return KindOfHandle(h) != FileKind::Folder && DeleteOpen(h);
}

// Renames the open entry to name in root; false when something stands there and replace
// is false.
bool RenameTo(HANDLE entry, HANDLE root, const std::wstring& name, bool replace, const std::filesystem::path& path) {
  const NTSTATUS status = RenameAt(entry, root, name, replace);
  if (NT_SUCCESS(status)) return true;
  // Without replace, a collision is an expected answer that lets MoveAsideIfUsed try its next
  // number; every other failure throws.
  if (status == STATUS_OBJECT_NAME_COLLISION && !replace) return false;
  ThrowNtStatus(status, path);
}

// The permission bits shown for what Windows keeps no such bits for.
unsigned PermissionsOf(FileKind kind, DWORD attributes) noexcept {
  if (kind == FileKind::Link) return 0777;
  const unsigned bits = kind == FileKind::Folder ? 0755 : 0644;
  // A read-only file loses its write bits: 0644 becomes 0444. On a folder the attribute does not
  // stop anyone from writing in it, so it is not shown.
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 && kind != FileKind::Folder ? bits & ~0222u : bits;
}

std::uint64_t VolumeOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  // A failed query gives 0, so that a listing goes on without a volume number.
  return ::GetFileInformationByHandle(h, &info) ? info.dwVolumeSerialNumber : 0;
}

// Calls visit with each entry of the open folder ("." and ".." left out) until it returns
// false. The listing starts over on each call.
template <typename Visit>
void VisitEntries(HANDLE folder, const std::filesystem::path& path, Visit visit) {
  constexpr std::size_t kBuffer = 64 * 1024;
  // Allocated as 64-bit words because the records hold 64-bit fields and must be aligned for them.
  auto buffer = std::make_unique<std::uint64_t[]>(kBuffer / sizeof(std::uint64_t));
  // The position of a listing belongs to the handle. The restart class rewinds it for the first
  // batch, and the plain class set below goes on from there; keeping the restart class would fetch
  // the first batch again and again.
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(folder, kind, buffer.get(), kBuffer)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_NO_MORE_FILES) return;
      ThrowWin32(err, path);
    }
    kind = FileIdBothDirectoryInfo;
    auto* at = reinterpret_cast<const unsigned char*>(buffer.get());
    for (;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      // The name has no terminator and its length is in bytes. The view points into the buffer, so
      // visit must copy what it wants to keep.
      const std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L".." && !visit(*e, name)) return;
      // A zero offset marks the last record of this batch, not of the folder; the outer loop then
      // asks for more until ERROR_NO_MORE_FILES.
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

bool HoldsAnything(HANDLE folder, const std::filesystem::path& path) {
  bool found = false;
  VisitEntries(folder, path, [&](const FILE_ID_BOTH_DIR_INFO&, std::wstring_view) {
    found = true;
    return false;  // one is enough
  });
  return found;
}

// Where the locks of folders are taken: a folder of the user's temporary folder.
std::wstring LockFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW's result ends in a backslash, so the name is simply appended. The result of
  // making the folder is not looked at, since it usually exists already; if it is really missing,
  // opening the lock file in Lock fails and reports that.
  std::wstring folder = std::wstring(temp, n) + L"corvane-locks";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

}  // namespace

// Gives names that differ only in case the same key: "Readme" and "README" both become "README".
// The invariant locale keeps the key independent of the user's language settings.
std::string NameKey(const std::string& name) {
  std::wstring wide = Wide(name);
  // LCMapStringEx does not take a length of zero. Source and destination may be the same buffer
  // when only the case is mapped.
  if (!wide.empty())
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()), wide.data(),
                    static_cast<int>(wide.size()), nullptr, nullptr, 0);
  return Utf8(wide);
}

bool MayWriteIn(const std::filesystem::path& folder) {
  // Windows has no call that answers this for its access lists: a file that goes when it
  // closes is made to see.
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  const std::wstring probe = SystemPath(dir) + L"\\.corvane-probe-" + RandomSuffix();
  // CREATE_NEW together with the random suffix means that an existing file is never opened, and so
  // never deleted on close.
  HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return true;
  }
  const DWORD err = ::GetLastError();
  // Only the two errors that plainly refuse writing answer no. For any other, such as a missing
  // folder, the answer is yes and the real operation is left to report the trouble.
  return err != ERROR_ACCESS_DENIED && err != ERROR_WRITE_PROTECT;
}

// Unlike the opens by entry name, this one follows links, so the chosen folder may itself be
// reached through one. The handle is adopted with the path as given, not with the "." that stands
// in for an empty one.
FolderHandle FolderHandle::OpenChosen(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all. It opens files just
  // as well, hence the check of the kind below.
  HANDLE h = ::CreateFileW(SystemPath(dir).c_str(), kFolderAccess | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowWin32(::GetLastError(), dir);
  Owned owned(h);
  if (KindOfHandle(h) != FileKind::Folder) throw IoError(kInvalidFilename, dir);
  return FolderAccess::Adopt(static_cast<HANDLE>(owned.release()), folder);
}

// The parent may be reached through links, but name itself may not be one: Folder refuses it, and
// makes the folder when it is missing.
FolderHandle FolderHandle::OpenRoot(const std::filesystem::path& parent, const std::string& name) {
  return OpenChosen(parent).Folder(name);
}

// Closing the lock handle also gives up the lock. Both fields end as kClosed, so a second call
// does nothing.
void FolderHandle::Reset() noexcept {
  if (handle_ != kClosed) ::CloseHandle(H(*this));
  handle_ = kClosed;
  if (lock_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(lock_));
  lock_ = kClosed;
}

// The path serves error reports and the new handle; the open itself goes by this folder's handle
// and the name, so it still works on the same folder if that has been renamed.
FolderHandle FolderHandle::Folder(const std::string& name, unsigned) const {
  std::filesystem::path path = path_ / PathFromUtf8(name);
  HANDLE h = OpenFolderAt(H(*this), NameOf(name, path), path, true);
  return FolderAccess::Adopt(h, std::move(path));
}

FolderHandle FolderHandle::Existing(const std::string& name) const {
  std::filesystem::path path = path_ / PathFromUtf8(name);
  HANDLE h = OpenFolderAt(H(*this), NameOf(name, path), path, false);
  return FolderAccess::Adopt(h, std::move(path));
}

// Windows keeps no mode that could lock the owner out: a work folder is a folder.
FolderHandle FolderHandle::WorkFolder(const std::string& name) const { return Folder(name); }

// Gives an empty regular file open for reading and writing. A file already there is normally
// emptied in place; it is deleted and made anew when it is read-only and the caller allows
// replacing, or when it has further hard links.
File FolderHandle::CreateFile(const std::string& name, unsigned, ReadOnlyFile readOnly, ModeRule) const {
  const std::filesystem::path path = path_ / PathFromUtf8(name);
  const std::wstring wide = NameOf(name, path);
  constexpr ACCESS_MASK kAccess = GENERIC_READ | GENERIC_WRITE;
  auto open = [&](ULONG disposition, HANDLE* h) {
    return OpenAt(H(*this), wide, kAccess, disposition, FILE_NON_DIRECTORY_FILE | kNoFollow, h);
  };

  HANDLE h = nullptr;
  // FILE_OPEN_IF leaves the contents of an existing file alone. They are dropped only after the
  // checks below have shown a regular file with a single name.
  NTSTATUS status = open(FILE_OPEN_IF, &h);
  if (!NT_SUCCESS(status)) {
    const FileKind kind = KindAt(H(*this), wide);
    if (kind == FileKind::Link) ThrowObstacle(Obstacle::Link, path, kind);
    if (kind != FileKind::None && kind != FileKind::Regular) ThrowObstacle(Obstacle::NotRegular, path, kind);
    if (status == STATUS_OBJECT_NAME_INVALID) ThrowObstacle(Obstacle::BadName, path, FileKind::None);
    // Asking for write access to a read-only file ends in STATUS_ACCESS_DENIED. Only a regular
    // file is replaced on that account, and FILE_CREATE then fails instead of opening whatever may
    // have taken the name meanwhile.
    const bool replace =
        status == STATUS_ACCESS_DENIED && kind == FileKind::Regular && readOnly == ReadOnlyFile::Replace;
    if (!replace || !DeleteAt(H(*this), wide)) ThrowNtStatus(status, path);
    status = open(FILE_CREATE, &h);
    if (!NT_SUCCESS(status)) ThrowNtStatus(status, path);
  }
  File file = FileAccess::Adopt(h, path);
  // From here h is only borrowed from file. FILE_NON_DIRECTORY_FILE keeps folders out, but a
  // symbolic link to a file still opens as itself and is caught here.
  const FileKind kind = KindOfHandle(h);
  if (kind != FileKind::Regular) {
    file = File();
    ThrowObstacle(kind == FileKind::Link ? Obstacle::Link : Obstacle::NotRegular, path, kind);
  }
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
    ThrowWin32(::GetLastError(), path);
  if (standard.NumberOfLinks > 1) {
    // Emptying it would empty every other name of the file too.
    file = File();
    // This removes one name, not the data: with two links, the other name keeps its contents. The
    // file is let go beforehand because under classic deletion a name stands until the last handle
    // closes, and FILE_CREATE would collide with it.
    if (!DeleteAt(H(*this), wide)) ThrowWin32(::GetLastError(), path);
    status = open(FILE_CREATE, &h);
    if (!NT_SUCCESS(status)) ThrowNtStatus(status, path);
    return FileAccess::Adopt(h, path);
  }
  if (standard.EndOfFile.QuadPart > 0) file.SetSize(0);
  return file;
}

// Returns the new name, or nullopt when nothing had to move. A link throws. A file is moved unless
// earlier is UsedFolder. A folder is moved if earlier is AnythingStanding, or if it holds
// something and keep does not vouch for it.
std::optional<std::string> FolderHandle::MoveAsideIfUsed(const std::string& name, const KeepTest& keep,
                                                         EarlierWork earlier) const {
  const std::filesystem::path path = path_ / PathFromUtf8(name);
  const std::wstring wide = NameOf(name, path);
  const FileKind kind = KindAt(H(*this), wide);
  if (kind == FileKind::Link) ThrowObstacle(Obstacle::Link, path, kind);
  if (kind == FileKind::None || (kind != FileKind::Folder && earlier == EarlierWork::UsedFolder)) return std::nullopt;
  // A folder is held, with its lock, until it has its new name.
  FolderHandle folder;
  if (kind == FileKind::Folder) {
    folder = WorkFolder(name);
    // Throws FolderBusy when someone else holds a conflicting lock, so a folder in use is not
    // moved.
    folder.Lock();
    const bool used =
        earlier == EarlierWork::AnythingStanding || (HoldsAnything(H(folder), path) && !(keep && keep(folder)));
    if (!used) return std::nullopt;
  }
  HANDLE h = nullptr;
  const ULONG options = kNoFollow | (kind == FileKind::Folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
  // Renaming needs DELETE access, which kFolderAccess does not include, so the entry is opened a
  // second time.
  const NTSTATUS status = OpenAt(H(*this), wide, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, options, &h);
  if (!NT_SUCCESS(status)) {
    if (kind == FileKind::Folder) ThrowFolderFailure(status, H(*this), wide, path);
    ThrowNtStatus(status, path);
  }
  const Owned owned(h);
  // What stands there now is what was looked at: a link put in its place meanwhile is not moved.
  const FileKind now = KindOfHandle(h);
  if (now != kind) ThrowObstacle(now == FileKind::Link ? Obstacle::Link : Obstacle::NotRegular, path, now);
  // Trying the rename is also the test for a free name, so nobody can take it in between. With
  // "out.1" taken, "out" becomes "out.2".
  for (unsigned long number = 1;; ++number) {
    std::string aside = name + "." + std::to_string(number);
    if (RenameTo(h, H(*this), Wide(aside), false, path)) return aside;
  }
}

std::vector<FolderEntry> FolderHandle::Entries() const {
  std::vector<FolderEntry> entries;
  // Asked once for the whole listing: the records carry no volume, and links are listed as
  // themselves, so the entries belong to the folder's own volume.
  const std::uint64_t volume = VolumeOf(H(*this));
  VisitEntries(H(*this), path_, [&](const FILE_ID_BOTH_DIR_INFO& e, std::wstring_view name) {
    FolderEntry entry;
    entry.name = Utf8(name);
    // A reparse point's tag stands where extended attributes' size would.
    entry.kind = KindOfAttributes(e.FileAttributes, e.EaSize);
    entry.size = entry.kind == FileKind::Regular ? static_cast<std::uint64_t>(e.EndOfFile.QuadPart) : 0;
    entry.permissions = PermissionsOf(entry.kind, e.FileAttributes);
    entry.volume = volume;
    entry.fileId = static_cast<std::uint64_t>(e.FileId.QuadPart);
    entry.modified = e.LastWriteTime.QuadPart * 100;
    entry.changed = e.ChangeTime.QuadPart * 100;
    entries.push_back(std::move(entry));
    return true;
  });
  return entries;
}

FolderEntry FolderHandle::Self() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(H(*this), &info)) ThrowWin32(::GetLastError(), path_);
  FolderEntry self;
  self.kind = FileKind::Folder;
  self.permissions = PermissionsOf(FileKind::Folder, info.dwFileAttributes);
  self.volume = info.dwVolumeSerialNumber;
  // Joins the halves into the 64-bit form that Entries uses: high 1 and low 2 give 0x100000002.
  self.fileId = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return self;
}

// Returns the link's target with forward slashes, cut to limit + 1 bytes, so a result longer than
// limit tells the caller that the target was too long. With limit 10, a target of 25 bytes comes
// back as 11.
std::string FolderHandle::ReadLink(const std::string& name, std::size_t limit) const {
  const std::filesystem::path path = path_ / PathFromUtf8(name);
  HANDLE h = nullptr;
  const NTSTATUS status = OpenAt(H(*this), NameOf(name, path), FILE_READ_ATTRIBUTES, FILE_OPEN, kNoFollow, &h);
  if (!NT_SUCCESS(status)) ThrowNtStatus(status, path);
  const Owned owned(h);
  // The layout of the symbolic link and mount point reparse data.
  struct Reparse {
    ULONG Tag;
    USHORT DataLength;
    USHORT Reserved;
    USHORT SubstituteOffset;
    USHORT SubstituteLength;
    USHORT PrintOffset;
    USHORT PrintLength;
  };
  auto buffer = std::make_unique<std::uint64_t[]>(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / sizeof(std::uint64_t));
  DWORD got = 0;
  if (!::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.get(), MAXIMUM_REPARSE_DATA_BUFFER_SIZE, &got,
                         nullptr))
    ThrowWin32(::GetLastError(), path);
  const auto* r = reinterpret_cast<const Reparse*>(buffer.get());
  // A symbolic link has a ULONG of flags before its names, a mount point none.
  const std::size_t names = sizeof(Reparse) + (r->Tag == IO_REPARSE_TAG_SYMLINK ? sizeof(ULONG) : 0);
  // The names start at byte 20 for a symbolic link (16 of header, 4 of flags) and at 16 for a
  // mount point. Fewer bytes than that hold no names to read.
  if (got < names) throw IoError(kInvalidFilename, path, "not a symbolic link");
  const bool print = r->PrintLength > 0;
  const std::size_t offset = names + (print ? r->PrintOffset : r->SubstituteOffset);
  const std::size_t length = print ? r->PrintLength : r->SubstituteLength;
  // Offsets and lengths come from the reparse data and count bytes, so they are held against what
  // was really received, not against the size of the buffer.
  if (offset + length > got) throw IoError(kInvalidFilename, path, "a damaged symbolic link");
  std::wstring target(reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(buffer.get()) + offset),
                      length / sizeof(wchar_t));
  if (!print && target.starts_with(LR"(\??\)")) target.erase(0, 4);
  std::replace(target.begin(), target.end(), L'\\', L'/');
  std::string text = Utf8(target);
  if (text.size() > limit + 1) text.resize(limit + 1);
  return text;
}

File FolderHandle::OpenFile(const std::string& name) const {
  const std::filesystem::path path = path_ / PathFromUtf8(name);
  const std::wstring wide = NameOf(name, path);
  HANDLE h = nullptr;
  const NTSTATUS status = OpenAt(H(*this), wide, GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE | kNoFollow, &h);
  if (!NT_SUCCESS(status)) {
    const FileKind kind = KindAt(H(*this), wide);
    if (kind == FileKind::Link) ThrowObstacle(Obstacle::Link, path, kind);
    if (kind != FileKind::None && kind != FileKind::Regular) ThrowObstacle(Obstacle::NotRegular, path, kind);
    ThrowNtStatus(status, path);
  }
  File file = FileAccess::Adopt(h, path);
  // As in CreateFile, a symbolic link to a file opens successfully as itself and has to be refused
  // afterwards.
  const FileKind kind = KindOfHandle(h);
  if (kind != FileKind::Regular) {
    file = File();
    ThrowObstacle(kind == FileKind::Link ? Obstacle::Link : Obstacle::NotRegular, path, kind);
  }
  return file;
}

// Does not go through NameOf, which throws: a bad name, a real folder and a failed deletion all
// simply answer false.
bool FolderHandle::Remove(const std::string& name) const noexcept {
  const std::wstring wide = Wide(name);
  return IsPortableName(wide) && DeleteAt(H(*this), wide);
}

// There are no mode bits to set; the ones PermissionsOf shows are derived from the kind and the
// attributes.
void FolderHandle::SetMode(unsigned) const {}

// Locks a file in the temporary folder named after the folder's volume and file index, so nothing
// is written in the folder itself, and different paths to one folder meet at the same lock. Volume
// 1234abcd with index 5 gives 1234abcd-0000000000000005.lock.
void FolderHandle::Lock(LockKind kind) const {
  // The earlier lock goes first because locks belong to handles: the new handle would conflict
  // with this object's own old one. If the new lock cannot be taken, the folder is left unlocked.
  if (lock_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(lock_, kClosed)));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(H(*this), &info)) ThrowWin32(::GetLastError(), path_);
  wchar_t id[64];
  swprintf(id, 64, L"\\%08lx-%08lx%08lx.lock", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
  const std::wstring lockPath = LockFolder() + id;
  HANDLE h = ::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowWin32(::GetLastError(), path_);
  Owned owned(h);
  OVERLAPPED at{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  // One byte at offset 0 is locked, which works on an empty file too. The call does not wait: a
  // conflict comes back at once and becomes FolderBusy.
  if (!::LockFileEx(h, flags, 0, 1, 0, &at)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) throw FolderBusy(path_);
    ThrowWin32(err, path_);
  }
  // The lock lasts as long as its handle, so the handle is kept until Reset or the next Lock.
  lock_ = reinterpret_cast<std::intptr_t>(owned.release());
}

}  // namespace corvane::platform
