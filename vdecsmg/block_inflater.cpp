#include "vdecsmg/block_inflater.h"

#include <algorithm>
#include <climits>
#include <new>

#include "vdecsmg/cramfs_records.h"

namespace corvane::vdecsmg {

BlockInflater::BlockInflater() {
  if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
}

BlockInflater::~BlockInflater() { inflateEnd(&stream_); }

BlockInflater::Result BlockInflater::Inflate(ImageWindow& image, std::uint64_t pos, std::uint64_t length,
                                             std::uint8_t* page) {
  Result result;
  if (length == 0) return result;
  inflateReset(&stream_);
  stream_.next_out = page;
  stream_.avail_out = kPageSize;
  while (length > 0 && stream_.avail_out > 0) {
    std::span<const std::uint8_t> in = image.View(pos, std::min<std::uint64_t>(length, UINT_MAX));
    if (in.empty()) break;  // the stored bytes run past the end of the image
    stream_.next_in = const_cast<Bytef*>(in.data());  // zlib's API is not const-correct; it only reads
    stream_.avail_in = static_cast<uInt>(in.size());
    uInt outBefore = stream_.avail_out;
    int rc = inflate(&stream_, Z_NO_FLUSH);
    std::size_t used = in.size() - stream_.avail_in;
    pos += used;
    length -= used;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT) {
      result.damage = "the stream asks for a preset dictionary";
      break;
    }
    if (rc < 0 && rc != Z_BUF_ERROR) {
      result.damage = stream_.msg != nullptr ? stream_.msg : "zlib error " + std::to_string(rc);
      break;
    }
    if (used == 0 && stream_.avail_out == outBefore) break;  // no progress possible
  }
  result.delivered = kPageSize - stream_.avail_out;
  return result;
}

}  // namespace corvane::vdecsmg
