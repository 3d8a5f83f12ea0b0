#pragma once
// Inflates one block's zlib stream (RFC 1950, header and Adler-32 checked) into a page.
// libdeflate does the work; a stream it refuses (damaged, cut short, longer than a
// page) goes through zlib instead, which yields what such a stream gives (the bytes
// before the cut, the first 4096 bytes) and the reason for damage. One inflater serves
// one thread.
//
// The two agree on every stream zlib takes. libdeflate also takes a few codes that no
// deflate encoder writes and zlib refuses ("invalid bit length repeat", "too many length
// or distance symbols", "invalid literal/length code", "invalid distance code"): a page
// crafted with them and with the Adler-32 of libdeflate's reading inflates to that
// reading rather than being damage. Checking for them would mean decoding every page
// twice; fuzz/inflate_fuzzer.cpp holds the two to this.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct libdeflate_decompressor;

namespace corvane::vdecsmg {

enum class InflateEngine {
  Libdeflate,  // libdeflate, with zlib for the streams it refuses
  Zlib,        // zlib alone, for comparisons
};

class BlockInflater {
 public:
  explicit BlockInflater(InflateEngine engine = InflateEngine::Libdeflate);
  ~BlockInflater();
  BlockInflater(const BlockInflater&) = delete;
  BlockInflater& operator=(const BlockInflater&) = delete;

  struct Result {
    std::size_t delivered = 0;  // bytes written to the page, at most kPageSize
    std::string damage;         // zlib's reason when the stream is damaged, else empty
  };

  // Inflates the stored bytes of one block into page (kPageSize bytes). Stops at
  // kPageSize bytes, at the end of the stream, or when the stored bytes end: a
  // cut-short stream yields what it inflates to, an empty one nothing.
  Result Inflate(std::span<const std::uint8_t> stored, std::uint8_t* page);

 private:
  Result InflateWithZlib(std::span<const std::uint8_t> stored, std::uint8_t* page);

  libdeflate_decompressor* fast_ = nullptr;
  z_stream stream_{};
};

}  // namespace corvane::vdecsmg
