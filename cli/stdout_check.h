#pragma once
// Standard output whose failures are seen. std::cout drops a failed write without a word
// (a full disk, a closed pipe), which would let a verb exit 0 with its data lost; while an
// object of this class lives, std::cout writes through it, and Finish says how it went.

#include <cstddef>
#include <cstdint>
#include <streambuf>

namespace corvane::cli {

class CheckedStdout final : public std::streambuf {
 public:
  CheckedStdout();
  ~CheckedStdout() override;
  CheckedStdout(const CheckedStdout&) = delete;
  CheckedStdout& operator=(const CheckedStdout&) = delete;

  // Whether anything was printed to std::cout yet, whether or not it went out.
  bool Used() const noexcept { return printed_ > 0 || pptr() != pbase(); }
  // Writes what is held and returns what the first write that failed gave (an IoCode, or
  // platform::kReaderGone for a closed pipe), 0 when all went out. Writes after a failure
  // are dropped.
  int Finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize n) override;
  int sync() override;

 private:
  bool Drain();
  void Put(const char* data, std::size_t n);

  static constexpr std::size_t kSize = 64 * 1024;
  char buffer_[kSize];
  std::uint64_t printed_ = 0;  // bytes that left the buffer, written or dropped
  int error_ = 0;
  std::streambuf* previous_ = nullptr;
};

}  // namespace corvane::cli
