#include "platform/save_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/io_error.h"

namespace corvane::platform {
namespace {

// Six letters or digits from the kernel's random source.
std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    for (auto& b : bytes) b = static_cast<unsigned char>(seed >>= 3);
  }
  std::string text;
  for (unsigned char b : bytes) text += kChars[b % (sizeof kChars - 1)];
  return text;
}

}  // namespace

SaveFile::SaveFile(const std::filesystem::path& target) : target_(target) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
  if (!ec) target_ = resolved;

  struct stat st {};
  bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw IoError(kFileAccessDenied, target);
  // A device is written where it is: there is nothing beside it to swap. A FIFO or a
  // socket would block or cannot take the patches that follow the blocks.
  if (exists && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    throw IoError(kFileAccessDenied, target, KindOfFile(st.st_mode) + ", not a regular file");
  if (exists && !S_ISREG(st.st_mode)) {
    in_place_ = true;
    working_ = target_;
    file_ = File::Create(target_);
    return;
  }

  // Created with 0666 less the umask, as the target would be; an existing target's mode
  // is copied afterwards.
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    working_ = target_.string() + ".corvane-" + RandomSuffix();
    fd = ::open(working_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) ThrowErrno(errno, target);
  }
  if (fd < 0) ThrowErrno(EEXIST, target);
  removeOnSignal_.emplace(working_.string());
  file_ = File::Adopt(fd, working_);
  if (exists) ::fchmod(fd, st.st_mode & 07777);
}

SaveFile::~SaveFile() {
  if (done_ || in_place_) return;
  file_ = File();
  DeleteFile(working_);
}

void SaveFile::Commit() {
  if (in_place_) {
    file_.Close();
    done_ = true;
    return;
  }
  file_.Sync();
  file_.Close();
  if (::rename(working_.c_str(), target_.c_str()) != 0) ThrowErrno(errno, target_);
  done_ = true;
  removeOnSignal_.reset();
  // The rename itself reaches the disk only with the folder.
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != EROFS) ThrowErrno(err, folder);
}

}  // namespace corvane::platform
