#pragma once
// File I/O failures as the tools report them: a small numeric code and a fixed text.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvane::platform {

// The codes the tools know by name. A host error with no name of its own gets
// kUnnamedBase + errno, so it can never be mistaken for one of the named ones.
enum IoCode : int {
  kFileNotFound = 2,
  kInvalidFilename = 3,
  kTooManyOpenFiles = 4,
  kFileAccessDenied = 5,
  kReadBeyondEof = 100,
  kDiskFull = 101,
  kInvalidNumericInput = 106,
  kUnnamedBase = 1000,
};

// "File not found", "Disk full", ... or "I/O error <code>" for any other code.
std::string IoErrorText(int code);

// Maps a host errno value onto the codes above.
int IoCodeFromErrno(int err) noexcept;

class IoError : public std::runtime_error {
 public:
  IoError(int code, std::filesystem::path path);

  int code() const noexcept { return code_; }
  // The file the failing call worked on; may be empty.
  const std::filesystem::path& path() const noexcept { return path_; }
  // One line for a terminal or a log: the text, then the file.
  std::string Describe() const;

 private:
  int code_;
  std::filesystem::path path_;
};

[[noreturn]] void ThrowErrno(int err, const std::filesystem::path& path);

}  // namespace corvane::platform
