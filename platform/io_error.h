#pragma once
// File I/O failures as the tools report them: a small numeric code with its fixed text, and
// the file apart, so that each front end words the failure as it needs.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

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
  // detail, when given, says more about the cause; cause is the host's own error behind
  // the code, where there is one.
  IoError(int code, std::filesystem::path path, std::string detail = {}, std::error_code cause = {});

  int code() const noexcept { return code_; }
  // The code's fixed text alone ("File not found", "I/O error 1028"); what() is the same.
  std::string text() const { return what(); }
  // The file the failing call worked on; may be empty.
  const std::filesystem::path& path() const noexcept { return path_; }
  const std::string& detail() const noexcept { return detail_; }
  // The host's error (errno, a Windows error) the call failed with, so that a program may
  // word it in the host's own words (cause().message()); empty when the tools found the
  // fault themselves.
  const std::error_code& cause() const noexcept { return cause_; }
  // One line for a terminal, a message box or a log: the text, the file (escaped, so a
  // name with control bytes cannot break the line), then the detail in parentheses.
  std::string Describe() const;

 private:
  int code_;
  std::filesystem::path path_;
  std::string detail_;
  std::error_code cause_;
};

[[noreturn]] void ThrowErrno(int err, const std::filesystem::path& path);

}  // namespace corvane::platform
