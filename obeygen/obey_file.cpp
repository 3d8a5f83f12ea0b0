#include "obeygen/obey_file.h"

#include <algorithm>
#include <utility>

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
  file_ = file.Commit();
  path_ = path;
  buffer_.clear();
  buffer_.reserve(kBufferSize);
}

void TObeyFile::WriteLine(std::string_view text) {
  if (!file_.IsOpen()) throw ObeyError("obey file is not open");
  // A line longer than the buffer goes out in several pieces; order is kept.
  for (std::string_view piece : {text, std::string_view("\r\n")}) {
    while (!piece.empty()) {
      if (buffer_.size() == kBufferSize) Flush(file_);
      std::size_t n = std::min(piece.size(), kBufferSize - buffer_.size());
      buffer_.append(piece.substr(0, n));
      piece.remove_prefix(n);
    }
  }
}

void TObeyFile::Flush(corvane::platform::File& file) {
  // What did not go out stays, so that the close tries again and reports it.
  InHostWords(path_, [&] { file.Write(buffer_.data(), buffer_.size()); });
  buffer_.clear();
}

void TObeyFile::Close() {
  if (!file_.IsOpen()) return;
  // Closed silently when the flush fails.
  corvane::platform::File file = std::exchange(file_, corvane::platform::File());
  try {
    Flush(file);
  } catch (...) {
    buffer_.clear();
    throw;
  }
  InHostWords(path_, [&] { file.Close(); });
}

}  // namespace obeygen
