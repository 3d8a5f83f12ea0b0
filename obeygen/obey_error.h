#pragma once
// A failure of the file system while obeygen works, in the host's own words.

#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/io_error.h"

namespace obeygen {

class ObeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<path>: <strerror text>", the way the host's own tools put it.
[[noreturn]] void ThrowErrno(const std::string& path, int err);
// "<path>: <the error's text>"; for errno values the same as ThrowErrno.
[[noreturn]] void ThrowError(const std::string& path, const std::error_code& error);

// Runs call, a call of the file system, and words a failure as the host does, naming path.
template <typename Call>
auto InHostWords(const std::string& path, Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const corvane::platform::IoError& e) {
    if (e.cause()) ThrowError(path, e.cause());
    throw ObeyError(path + ": " + e.text() + (e.detail().empty() ? "" : " (" + e.detail() + ")"));
  }
}

}  // namespace obeygen
