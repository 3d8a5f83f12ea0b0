/*
 * Turns a host errno into one of the tools' codes, the code into fixed text, and both into an
 * exception. ThrowErrno runs that whole path, while code that finds a fault itself can construct
 * IoError directly and leave the cause empty.
 */
#include "platform/io_error.h"

#include "platform/escape.h"
#include "platform/path_text.h"

#include <cerrno>
#include <utility>

namespace corvane::platform {

std::string IoErrorText(int code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kInvalidFilename: return "Invalid filename";
    case kTooManyOpenFiles: return "Too many open files";
    case kFileAccessDenied: return "File access denied";
    case kReadBeyondEof: return "Read beyond end of file";
    case kDiskFull: return "Disk full";
    case kInvalidNumericInput: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

int IoCodeFromErrno(int err) noexcept {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    case ELOOP: return kInvalidFilename;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST: return kFileAccessDenied;
#ifdef EDQUOT
    // Not every system defines EDQUOT; where it exists, a used-up quota counts as a full disk.
    case EDQUOT:
#endif
    case ENOSPC:
    case EFBIG: return kDiskFull;
    // The offset keeps errno 5 (EIO on Linux) apart from kFileAccessDenied, also 5: it becomes
    // 1005.
    default: return kUnnamedBase + err;
  }
}

IoError::IoError(int code, std::filesystem::path path, std::string detail, std::error_code cause)
    : std::runtime_error(IoErrorText(code)),
      code_(code),
      path_(std::move(path)),
      detail_(std::move(detail)),
      cause_(cause) {}

std::string IoError::Describe() const {
  // The local variable hides the method of the same name, hence this->.
  std::string text = this->text();
  if (!path_.empty()) text += ": " + EscapeForMessage(Utf8Of(path_));
  if (!detail_.empty()) text += " (" + detail_ + ")";
  return text;
}

void ThrowErrno(int err, const std::filesystem::path& path) {
  // Several errno values share one code, so the cause keeps the exact one: EACCES and EROFS both
  // give kFileAccessDenied.
  throw IoError(IoCodeFromErrno(err), path, {}, std::error_code(err, std::generic_category()));
}

}  // namespace corvane::platform
