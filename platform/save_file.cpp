#include "platform/save_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/io_error.h"

namespace corvane::platform {
namespace {

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

SaveFile::SaveFile(const std::filesystem::path& target) : target_(target) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
  if (!ec) target_ = resolved;

  struct stat st {};
  bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw IoError(kFileAccessDenied, target);
  if (exists && !S_ISREG(st.st_mode)) {
    in_place_ = true;
    working_ = target_;
    file_ = File::Create(target_);
    return;
  }

  std::string pattern = target_.string() + ".corvane-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) ThrowErrno(errno, target);
  working_ = name.data();
  file_ = File::Adopt(fd, working_);
  mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  ::fchmod(fd, mode);
}

SaveFile::~SaveFile() {
  if (done_ || in_place_) return;
  file_ = File();
  DeleteFile(working_);
}

void SaveFile::Commit() {
  file_.Close();
  if (!in_place_ && ::rename(working_.c_str(), target_.c_str()) != 0) ThrowErrno(errno, target_);
  done_ = true;
}

}  // namespace corvane::platform
