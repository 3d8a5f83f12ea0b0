/*
 * Computes SHA-256 through Windows CNG. The constructor opens the provider and starts a hash,
 * Update feeds it, and Finish returns the digest and starts the next hash, so one object can
 * digest several messages in turn.
 */
#include "platform/sha256.h"

#include <new>

#include "platform/windows/native.h"

#include <bcrypt.h>

namespace corvane::platform {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  void Begin() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    // Cleared before the create, so that a failure leaves no destroyed handle for ~State to
    // destroy again.
    hash = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) throw std::bad_alloc();
  }
};

// These calls fail only for want of memory (or a system without SHA-256, which no Windows is).
Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    throw std::bad_alloc();
  state_->Begin();
}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes its length as a ULONG, so longer input goes in 1 GiB pieces: 2.5 GiB
  // makes three calls.
  constexpr std::size_t kMaxCall = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kMaxCall);
    if (!BCRYPT_SUCCESS(::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0)))
      throw std::bad_alloc();
    bytes = bytes.subspan(n);
  }
}

Sha256::Digest Sha256::Finish() {
  Digest digest;
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
    throw std::bad_alloc();
  state_->Begin();
  return digest;
}

}  // namespace corvane::platform
