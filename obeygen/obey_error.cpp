/*
 * Words file system failures as ObeyError: the path, a colon and the system's own error text.
 */
#include "obeygen/obey_error.h"

#include <cstring>

namespace obeygen {

void ThrowErrno(const std::string& path, int err) { throw ObeyError(path + ": " + std::strerror(err)); }

void ThrowError(const std::string& path, const std::error_code& error) {
  throw ObeyError(path + ": " + error.message());
}

}  // namespace obeygen
