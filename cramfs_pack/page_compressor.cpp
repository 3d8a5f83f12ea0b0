#include "cramfs_pack/page_compressor.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "vdecsmg/cramfs_format.h"

namespace corvane::cramfs_pack {
namespace {

constexpr int kDefaultLevels[] = {9};
constexpr int kBestLevels[] = {10, 11, 12};

}  // namespace

// One stream kept for the compressor's life: a reset costs far less than a new one.
struct PageCompressor::Zlib {
  z_stream stream{};
  Zlib() {
    // What compress2() at Z_BEST_COMPRESSION sets up.
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) throw std::bad_alloc();
  }
  ~Zlib() { deflateEnd(&stream); }
};

void PageCompressor::LibdeflateDeleter::operator()(libdeflate_compressor* c) const noexcept {
  libdeflate_free_compressor(c);
}

PageCompressor::PageCompressor(Effort effort)
    : zlib_(std::make_unique<Zlib>()), scratch_(std::make_unique_for_overwrite<std::uint8_t[]>(Bound())) {
  const std::span<const int> levels =
      effort == Effort::Best ? std::span<const int>(kBestLevels) : std::span<const int>(kDefaultLevels);
  for (int level : levels) {
    levels_.emplace_back(libdeflate_alloc_compressor(level));
    if (!levels_.back()) throw std::bad_alloc();
  }
}

PageCompressor::~PageCompressor() = default;

std::size_t PageCompressor::Bound() noexcept {
  return std::max<std::size_t>(libdeflate_zlib_compress_bound(nullptr, vdecsmg::kPageSize),
                               compressBound(vdecsmg::kPageSize));
}

std::size_t PageCompressor::Compress(std::span<const std::uint8_t> page, std::uint8_t* out) {
  const std::size_t bound = Bound();
  std::size_t best = 0;
  for (const auto& level : levels_) {
    // The room is the bound for a page, so no encoder can run out of it.
    std::uint8_t* to = best == 0 ? out : scratch_.get();
    const std::size_t length = libdeflate_zlib_compress(level.get(), page.data(), page.size(), to, bound);
    if (best == 0 || length < best) {
      if (to != out) std::memcpy(out, to, length);
      best = length;
    }
  }
  const std::size_t length = CompressZlib(page, scratch_.get());
  if (length < best) {
    std::memcpy(out, scratch_.get(), length);
    best = length;
  }
  return best;
}

std::size_t PageCompressor::CompressZlib(std::span<const std::uint8_t> page, std::uint8_t* out) {
  z_stream& z = zlib_->stream;
  deflateReset(&z);
  z.next_in = const_cast<Bytef*>(page.data());  // zlib's interface is not const, but only reads
  z.avail_in = static_cast<uInt>(page.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(Bound());
  // With room for the bound the whole stream is made in one call.
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib left a page's stream unfinished");
  return Bound() - z.avail_out;
}

}  // namespace corvane::cramfs_pack
