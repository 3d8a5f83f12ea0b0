#include "obeygen/obey_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "obeygen/file_beside.h"
#include "obeygen/obey_error.h"

namespace obeygen {

TObeyFile::~TObeyFile() {
  try {
    Close();
  } catch (const ObeyError&) {
    // Nobody is left to tell.
  }
}

void TObeyFile::Create(const std::string& path) {
  Close();
  TFileBeside file(path);
  fd_ = file.Commit();
  path_ = path;
  buffer_.clear();
  buffer_.reserve(kBufferSize);
}

void TObeyFile::WriteLine(std::string_view text) {
  if (fd_ < 0) throw ObeyError("obey file is not open");
  // A line longer than the buffer goes out in several pieces; order is kept.
  for (std::string_view piece : {text, std::string_view("\r\n")}) {
    while (!piece.empty()) {
      if (buffer_.size() == kBufferSize) Flush();
      std::size_t n = std::min(piece.size(), kBufferSize - buffer_.size());
      buffer_.append(piece.substr(0, n));
      piece.remove_prefix(n);
    }
  }
}

void TObeyFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      // What did not go out stays, so that the close tries again and reports it.
      buffer_.erase(0, done);
      ThrowErrno(path_, err);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void TObeyFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  try {
    Flush();
  } catch (...) {
    fd_ = -1;
    buffer_.clear();
    ::close(fd);
    throw;
  }
  fd_ = -1;
  if (::close(fd) != 0) ThrowErrno(path_, errno);
}

}  // namespace obeygen
