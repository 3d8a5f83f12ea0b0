#pragma once
// One page into one zlib stream, the smallest of a few encoders' results. libdeflate's
// level 9 makes smaller streams than zlib's best on all but small pages, in half its
// time; on small pages zlib's level 9 (what mkfs.cramfs stores) often wins, so both are
// tried there and an image is never larger than mkfs.cramfs's for want of it. Best
// effort adds libdeflate's near-optimal parsing and keeps the smallest stream of all.
// The choice depends on the page alone: the same tree gives the same image whatever the
// number of threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace corvane::cramfs_pack {

enum class Effort {
  Default,  // libdeflate level 9; zlib level 9 too on pages of at most kSmallPage bytes
  Best,     // every page: libdeflate levels 10 to 12 and zlib level 9
};

class PageCompressor {
 public:
  // Pages of at most this many bytes also go through zlib by default: below about 512
  // bytes zlib's streams are smaller on the whole, above it libdeflate's.
  static constexpr std::size_t kSmallPage = 1024;

  explicit PageCompressor(Effort effort);
  ~PageCompressor();
  PageCompressor(const PageCompressor&) = delete;
  PageCompressor& operator=(const PageCompressor&) = delete;

  // Room that the stream of a page (at most 4096 bytes) may take.
  static std::size_t Bound() noexcept;
  // Compresses page (1 to 4096 bytes) into out, which has Bound() bytes; returns the
  // stream's length. Of streams of one length the first encoder's is kept.
  std::size_t Compress(std::span<const std::uint8_t> page, std::uint8_t* out);

 private:
  struct Zlib;
  struct LibdeflateDeleter {
    void operator()(libdeflate_compressor* c) const noexcept;
  };

  std::size_t CompressZlib(std::span<const std::uint8_t> page, std::uint8_t* out);

  Effort effort_;
  std::vector<std::unique_ptr<libdeflate_compressor, LibdeflateDeleter>> levels_;  // tried in order
  std::unique_ptr<Zlib> zlib_;
  std::unique_ptr<std::uint8_t[]> scratch_;  // a candidate's stream
};

}  // namespace corvane::cramfs_pack
