#include "platform/save_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <string>

#include "platform/folder_handle.h"
#include "platform/io_error.h"
#include "platform/posix/native.h"
#include "platform/signal_cleanup.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kTemporaryMark = ".corvane-";
constexpr int kSuffixLength = 6;
constexpr int kAttempts = 100;

// Six letters or digits from the kernel's random source.
std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kSuffixLength] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    for (auto& b : bytes) b = static_cast<unsigned char>(seed >>= 3);
  }
  std::string text;
  for (unsigned char b : bytes) text += kChars[b % (sizeof kChars - 1)];
  return text;
}

// Holds every signal that can be held back for this thread while it lives: one that
// comes meanwhile takes effect once the output stands in the target's place.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The kernel's name of an open file, through which an unnamed file is linked in; usable
// only where it leads to that very file (a mounted /proc).
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool Linkable(int fd) {
  struct stat own {
  }, proc{};
  return ::fstat(fd, &own) == 0 && ::stat(ProcName(fd).c_str(), &proc) == 0 && own.st_dev == proc.st_dev &&
         own.st_ino == proc.st_ino;
}

}  // namespace

struct SaveFile::State {
  State(const std::filesystem::path& target, Temporary temporary);
  ~State();
  void OpenInPlace();
  bool OpenUnnamed(mode_t keepMode);
  void OpenNamed(mode_t keepMode);
  // Gives the unnamed output a temporary name in the folder.
  void LinkIn();
  std::string TemporaryName() const;
  void Commit();
  int FolderFd() const noexcept { return FolderAccess::Descriptor(folder_); }

  std::filesystem::path target_;
  std::string name_;
  FolderHandle folder_;
  File file_;
  std::string temporary_;  // the output's name in the folder; empty while it has none
  std::optional<RemoveOnSignal> removeOnSignal_;
  bool inPlace_ = false;
  bool done_ = false;
};

SaveFile::SaveFile(const std::filesystem::path& target, Temporary temporary)
    : state_(std::make_unique<State>(target, temporary)) {}

SaveFile::~SaveFile() = default;

File& SaveFile::Output() noexcept { return state_->file_; }

void SaveFile::Commit() { state_->Commit(); }

SaveFile::State::State(const std::filesystem::path& target, Temporary temporary)
    : target_(target), name_(target.filename().string()) {
  if (target.empty()) throw IoError(kInvalidFilename, target);
  // "dir/" names the folder itself.
  if (name_.empty()) throw NotARegularFile(target, FileKind::Folder);
  folder_ = FolderHandle::OpenChosen(target.parent_path());

  struct stat st {};
  mode_t keepMode = 0;
  if (::fstatat(FolderFd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const FileKind kind = KindOfMode(st.st_mode);
    if (kind == FileKind::Link) throw BlockedEntry::For(Obstacle::Link, target, kind);
    if (kind == FileKind::CharDevice || kind == FileKind::BlockDevice) {
      OpenInPlace();
      return;
    }
    // A FIFO or socket would block or cannot take the patches that follow the blocks.
    if (kind != FileKind::Regular) throw NotARegularFile(target, kind);
    keepMode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    ThrowErrno(errno, target);
  }
  if (temporary == Temporary::Named || !OpenUnnamed(keepMode)) OpenNamed(keepMode);
}

void SaveFile::State::OpenInPlace() {
  // Not blocking on the open, should a FIFO have taken the device's place meanwhile.
  int fd = ::openat(FolderFd(), name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, target_);
  file_ = FileAccess::Adopt(fd, target_);
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno(errno, target_);
  if (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) throw NotARegularFile(target_, KindOfMode(st.st_mode));
  ::fcntl(fd, F_SETFL, 0);
  inPlace_ = true;
}

// False where the file system cannot make an unnamed file, or it could not be named later.
bool SaveFile::State::OpenUnnamed(mode_t keepMode) {
  // Created with 0666 less the umask, as a new target would be.
  const int fd = ::openat(FolderFd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // What kernels and file systems without O_TMPFILE answer.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    ThrowErrno(errno, target_);
  }
  file_ = FileAccess::Adopt(fd, target_);
  if (!Linkable(fd)) {
    file_ = File();
    return false;
  }
  if (keepMode != 0) ::fchmod(fd, keepMode);
  return true;
}

void SaveFile::State::OpenNamed(mode_t keepMode) {
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kAttempts; ++attempt) {
    temporary_ = TemporaryName();
    fd = ::openat(FolderFd(), temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) {
      temporary_.clear();
      ThrowErrno(errno, target_);
    }
  }
  if (fd < 0) {
    temporary_.clear();
    ThrowErrno(EEXIST, target_);
  }
  removeOnSignal_.emplace((folder_.Path() / temporary_).string());
  file_ = FileAccess::Adopt(fd, target_);
  if (keepMode != 0) ::fchmod(fd, keepMode);
}

// The target's name, cut where the mark and suffix would make it longer than the folder
// takes, then ".corvane-" and six random characters.
std::string SaveFile::State::TemporaryName() const {
  long max = ::fpathconf(FolderFd(), _PC_NAME_MAX);
  if (max <= 0) max = NAME_MAX;
  const std::size_t room = static_cast<std::size_t>(max) - kTemporaryMark.size() - kSuffixLength;
  return name_.substr(0, room) + std::string(kTemporaryMark) + RandomSuffix();
}

SaveFile::State::~State() {
  if (done_ || inPlace_) return;
  // An unnamed file goes with its last descriptor.
  file_ = File();
  if (!temporary_.empty()) ::unlinkat(FolderFd(), temporary_.c_str(), 0);
}

void SaveFile::State::LinkIn() {
  const std::string proc = ProcName(FileAccess::Descriptor(file_));
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = TemporaryName();
    // For the signals that another thread of the process may take meanwhile.
    removeOnSignal_.emplace((folder_.Path() / name).string());
    if (::linkat(AT_FDCWD, proc.c_str(), FolderFd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = std::move(name);
      return;
    }
    const int err = errno;
    removeOnSignal_.reset();
    if (err != EEXIST) ThrowErrno(err, target_);
  }
  ThrowErrno(EEXIST, target_);
}

void SaveFile::State::Commit() {
  if (inPlace_) {
    file_.Close();
    done_ = true;
    return;
  }
  file_.Sync();
  {
    // The output has a name only between these calls; a signal meanwhile waits for the rename.
    SignalsHeld held;
    if (temporary_.empty()) LinkIn();
    file_.Close();
    if (::renameat(FolderFd(), temporary_.c_str(), FolderFd(), name_.c_str()) != 0) ThrowErrno(errno, target_);
    done_ = true;
  }
  removeOnSignal_.reset();
  // The rename itself reaches the disk only with the folder.
  if (::fsync(FolderFd()) != 0 && errno != EINVAL && errno != EROFS) ThrowErrno(errno, folder_.Path());
}

}  // namespace corvane::platform
