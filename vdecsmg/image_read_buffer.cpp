/*
 * Serves a byte range from the bytes already held, and refills the buffer from the asked position
 * when part of the range is not there.
 */
#include "vdecsmg/image_read_buffer.h"

#include <algorithm>

namespace corvane::vdecsmg {

std::span<const std::uint8_t> ImageReadBuffer::View(std::uint64_t pos, std::uint64_t want) {
  if (pos >= imageSize_) return {};
  std::uint64_t needed = std::min({want, static_cast<std::uint64_t>(area_.size()), imageSize_ - pos});
  bool inside = pos >= start_ && pos - start_ < length_;
  if (!inside || length_ - (pos - start_) < needed) {
    start_ = pos;
    std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(area_.size(), imageSize_ - pos));
    length_ = image_.ReadAt(pos, area_.data(), ask);
  }
  std::size_t at = static_cast<std::size_t>(pos - start_);
  // A refill may come back short, so the span is cut to what was read: 100 needed and 60 read
  // gives 60.
  std::size_t have = std::min<std::uint64_t>(needed, length_ - at);
  return {area_.data() + at, have};
}

}  // namespace corvane::vdecsmg
