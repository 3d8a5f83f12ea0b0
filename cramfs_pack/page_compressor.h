#pragma once
// One page into one zlib stream, the smallest of a few encoders' results. Every page also
// goes through zlib's level 9, what mkfs.cramfs stores, so that no page and so no image
// is ever larger than mkfs.cramfs's. libdeflate's level 9 beats it on most pages of
// ordinary files (0.4% fewer bytes on 250 MB of /usr/share) but loses on pages of a few
// dozen bytes and on text of few distinct words (2% more), and no cheap sign tells those
// pages apart beforehand: trying both costs about twice the CPU of libdeflate alone, still
// half of mkfs.cramfs's. Best effort adds libdeflate's near-optimal parsing. The choice
// depends on the page alone: the same tree gives the same image whatever the number of
// threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace corvane::cramfs_pack {

enum class Effort {
  Default,  // libdeflate level 9 and zlib level 9
  Best,     // libdeflate levels 10 to 12 and zlib level 9
};

class PageCompressor {
 public:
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

  std::vector<std::unique_ptr<libdeflate_compressor, LibdeflateDeleter>> levels_;  // tried in order
  std::unique_ptr<Zlib> zlib_;
  std::unique_ptr<std::uint8_t[]> scratch_;  // a candidate's stream
};

}  // namespace corvane::cramfs_pack
