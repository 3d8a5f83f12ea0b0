#pragma once
// Inflates one block's zlib stream (RFC 1950, header and Adler-32 checked) into a
// page, straight from the image window: no scratch file. One z_stream serves every
// block of an extraction and is reset between them.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "vdecsmg/image_window.h"

namespace corvane::vdecsmg {

class BlockInflater {
 public:
  BlockInflater();
  ~BlockInflater();
  BlockInflater(const BlockInflater&) = delete;
  BlockInflater& operator=(const BlockInflater&) = delete;

  struct Result {
    std::size_t delivered = 0;  // bytes written to the page, at most kPageSize
    std::string damage;         // zlib's reason when the stream is damaged, else empty
  };

  // Inflates the stored bytes [pos, pos + length) of the image into page (kPageSize
  // bytes). Stops at kPageSize bytes, at the end of the stream, or when the stored
  // bytes (or the image) end: a cut-short stream yields what it inflates to.
  Result Inflate(ImageWindow& image, std::uint64_t pos, std::uint64_t length, std::uint8_t* page);

 private:
  z_stream stream_{};
};

}  // namespace corvane::vdecsmg
