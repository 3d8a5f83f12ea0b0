/*
 * Hashes a stream with an OpenSSL digest context held in State. The constructor and Finish both
 * leave the context initialised, so Update may follow either of them.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace corvane::platform {

struct Sha256::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

// These calls fail only for want of memory.
Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

// Defined here, where State is complete, as unique_ptr needs in order to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
}

Sha256::Digest Sha256::Finish() {
  Digest digest;
  // A finished context takes no more bytes until it is initialised again; the || keeps the two
  // calls in that order.
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), nullptr) != 1 ||
      EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
  return digest;
}

}  // namespace corvane::platform
