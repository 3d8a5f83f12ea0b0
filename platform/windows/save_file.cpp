#include "platform/save_file.h"

#include <memory>
#include <mutex>

#include "platform/folder_handle.h"
#include "platform/io_error.h"
#include "platform/windows/commit_guard.h"
#include "platform/windows/native.h"

namespace corvane::platform {
namespace {

constexpr std::wstring_view kTemporaryMark = L".corvane-";
constexpr std::size_t kSuffixLength = 6;
constexpr int kAttempts = 100;

}  // namespace

struct SaveFile::State {
  State(const std::filesystem::path& target);
  ~State();
  void Commit();

  std::filesystem::path target_;
  std::wstring name_;
  FolderHandle folder_;
  File file_;
  bool done_ = false;
};

SaveFile::SaveFile(const std::filesystem::path& target, Temporary) : state_(std::make_unique<State>(target)) {}

SaveFile::~SaveFile() = default;

File& SaveFile::Output() noexcept { return state_->file_; }

void SaveFile::Commit() { state_->Commit(); }

SaveFile::State::State(const std::filesystem::path& target) : target_(target), name_(target.filename().wstring()) {
  if (target.empty()) throw IoError(kInvalidFilename, target);
  // "dir\" names the folder itself.
  if (name_.empty()) throw NotARegularFile(target, FileKind::Folder);
  if (!IsPortableName(name_)) throw BlockedEntry::For(Obstacle::BadName, target, FileKind::None);
  folder_ = FolderHandle::OpenChosen(target.parent_path());
  const HANDLE folder = FolderAccess::Handle(folder_);

  HANDLE existing = nullptr;
  if (NT_SUCCESS(OpenAt(folder, name_, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT, &existing))) {
    const FileKind kind = KindOfHandle(existing);
    ::CloseHandle(existing);
    if (kind == FileKind::Link) throw BlockedEntry::For(Obstacle::Link, target, kind);
    if (kind != FileKind::Regular) throw NotARegularFile(target, kind);
  }

  // The target's name, cut where the mark and suffix would make it longer than a name may
  // be, then ".corvane-" and six random characters.
  const std::wstring stem = name_.substr(0, kMaxNameUnits - kTemporaryMark.size() - kSuffixLength);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring temporary = stem + std::wstring(kTemporaryMark) + RandomSuffix();
    HANDLE h = nullptr;
    const NTSTATUS status = OpenAt(folder, temporary, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_CREATE,
                                   FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &h);
    if (status == STATUS_OBJECT_NAME_COLLISION) continue;
    if (!NT_SUCCESS(status)) ThrowNtStatus(status, target_);
    file_ = FileAccess::Adopt(h, target_);
    // Gone when its handle closes, whatever ends the process, until Commit clears this.
    if (!SetDeleteOnClose(h, true)) ThrowWin32(::GetLastError(), target_);
    return;
  }
  ThrowWin32(ERROR_FILE_EXISTS, target_);
}

SaveFile::State::~State() = default;  // the file goes with its handle unless committed

void SaveFile::State::Commit() {
  file_.Sync();
  const HANDLE h = FileAccess::Handle(file_);
  {
    // Between these calls the file would outlive a Ctrl-C: the cleanup waits for the rename.
    const std::lock_guard held(CommitGuard());
    if (!SetDeleteOnClose(h, false)) ThrowWin32(::GetLastError(), target_);
    const NTSTATUS status = RenameAt(h, FolderAccess::Handle(folder_), name_, true);
    if (!NT_SUCCESS(status)) {
      SetDeleteOnClose(h, true);
      ThrowNtStatus(status, target_);
    }
    done_ = true;
  }
  file_.Close();
}

}  // namespace corvane::platform
