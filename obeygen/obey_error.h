#pragma once
// A failure of the file system while obeygen works, in the host's own words.

#include <stdexcept>
#include <string>

namespace obeygen {

class ObeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<path>: <strerror text>", the way the host's own tools put it.
[[noreturn]] void ThrowErrno(const std::string& path, int err);

}  // namespace obeygen
