#include "vdecsmg/block_inflater.h"

#include <libdeflate.h>

#include <new>

#include "vdecsmg/cramfs_format.h"

namespace corvane::vdecsmg {

BlockInflater::BlockInflater(InflateEngine engine) {
  if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
  if (engine == InflateEngine::Libdeflate) {
    fast_ = libdeflate_alloc_decompressor();
    if (fast_ == nullptr) {
      inflateEnd(&stream_);
      throw std::bad_alloc();
    }
  }
}

BlockInflater::~BlockInflater() {
  if (fast_ != nullptr) libdeflate_free_decompressor(fast_);
  inflateEnd(&stream_);
}

BlockInflater::Result BlockInflater::Inflate(std::span<const std::uint8_t> stored, std::uint8_t* page) {
  if (stored.empty()) return {};
  if (fast_ != nullptr) {
    // Success means one whole stream, Adler-32 checked, of at most a page: exactly what
    // zlib delivers for it (bytes behind the stream's end are not looked at by either).
    std::size_t delivered = 0;
    if (libdeflate_zlib_decompress(fast_, stored.data(), stored.size(), page, kPageSize, &delivered) ==
        LIBDEFLATE_SUCCESS)
      return {delivered, {}};
  }
  return InflateWithZlib(stored, page);
}

BlockInflater::Result BlockInflater::InflateWithZlib(std::span<const std::uint8_t> stored, std::uint8_t* page) {
  Result result;
  inflateReset(&stream_);
  stream_.next_in = const_cast<Bytef*>(stored.data());  // zlib's API is not const-correct; it only reads
  stream_.avail_in = static_cast<uInt>(stored.size());
  stream_.next_out = page;
  stream_.avail_out = kPageSize;
  for (;;) {
    const uInt inBefore = stream_.avail_in, outBefore = stream_.avail_out;
    const int rc = inflate(&stream_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT) {
      result.damage = "the stream asks for a preset dictionary";
      break;
    }
    if (rc < 0 && rc != Z_BUF_ERROR) {
      result.damage = stream_.msg != nullptr ? stream_.msg : "zlib error " + std::to_string(rc);
      break;
    }
    // The stored bytes or the page ran out, or no progress is possible.
    if (stream_.avail_in == 0 || stream_.avail_out == 0) break;
    if (stream_.avail_in == inBefore && stream_.avail_out == outBefore) break;
  }
  result.delivered = kPageSize - stream_.avail_out;
  return result;
}

}  // namespace corvane::vdecsmg
