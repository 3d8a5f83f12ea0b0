#pragma once
// SHA-256 of a stream of bytes: OpenSSL on Linux, the system's CNG (bcrypt) on Windows.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace corvane::platform {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything given since the object was made or last finished; the object
  // starts over after it.
  Digest Finish();

 private:
  struct State;  // the system's own
  std::unique_ptr<State> state_;
};

}  // namespace corvane::platform
