#include "obeygen/obey_error.h"

#include <cstring>

namespace obeygen {

void ThrowErrno(const std::string& path, int err) { throw ObeyError(path + ": " + std::strerror(err)); }

}  // namespace obeygen
