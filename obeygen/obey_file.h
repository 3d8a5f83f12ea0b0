#pragma once
// The obey file while it is open: text lines ended by CR LF, gathered in a buffer
// and written out when it fills or when the file is closed.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace obeygen {

class TObeyFile {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  TObeyFile() = default;
  ~TObeyFile();  // closes quietly; Close() is the way to learn of a failure
  TObeyFile(const TObeyFile&) = delete;
  TObeyFile& operator=(const TObeyFile&) = delete;

  // Creates the file empty and holds it open. A regular file of that name is replaced; a
  // link or anything else there is refused (see file_beside.h).
  void Create(const std::string& path);
  // Appends text and CR LF. Throws ObeyError when the buffer cannot be written out.
  void WriteLine(std::string_view text);
  // Writes what is left in the buffer and closes. Does nothing when nothing is open.
  void Close();

  bool IsOpen() const { return file_.IsOpen(); }

 private:
  void Flush(corvane::platform::File& file);

  corvane::platform::File file_;
  std::string path_;
  std::string buffer_;
};

}  // namespace obeygen
