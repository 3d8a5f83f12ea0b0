/*
 * Puts a 64 KiB buffer between std::cout and the platform's write call and remembers the first
 * error. Both overflow and xsputn empty the buffer through Drain, which passes it to Put, the one
 * place that writes. Once error_ is set, Put drops what it is given.
 */
#include "cli/stdout_check.h"

#include <iostream>

#include "platform/console.h"

namespace corvane::cli {

CheckedStdout::CheckedStdout() {
  setp(buffer_, buffer_ + kSize);
  previous_ = std::cout.rdbuf(this);
}

CheckedStdout::~CheckedStdout() {
  Finish();
  // Restored only after Finish, as std::cout must not keep a pointer to a buffer that is going
  // away.
  std::cout.rdbuf(previous_);
}

void CheckedStdout::Put(const char* data, std::size_t n) {
  if (error_ == 0 && n > 0) error_ = platform::WriteStandardOutput(data, n);
}

bool CheckedStdout::Drain() {
  const auto held = static_cast<std::size_t>(pptr() - pbase());
  printed_ += held;
  Put(pbase(), held);
  // The buffer is emptied after a failed write too, so dropped bytes are not tried again.
  setp(buffer_, buffer_ + kSize);
  return error_ == 0;
}

CheckedStdout::int_type CheckedStdout::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return Drain() ? traits_type::not_eof(c) : c;
  if (!Drain()) return traits_type::eof();
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize CheckedStdout::xsputn(const char* data, std::streamsize n) {
  if (n <= epptr() - pptr()) {
    traits_type::copy(pptr(), data, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // What is held must go out first to keep the order. With 65,000 bytes held, 536 are free: a
  // block of 1,000 makes those 65,000 go out, then is written directly without being copied.
  if (!Drain()) return 0;
  printed_ += static_cast<std::uint64_t>(n);
  Put(data, static_cast<std::size_t>(n));
  return error_ == 0 ? n : 0;
}

int CheckedStdout::sync() { return Drain() ? 0 : -1; }

int CheckedStdout::Finish() {
  Drain();
  return error_;
}

}  // namespace corvane::cli
