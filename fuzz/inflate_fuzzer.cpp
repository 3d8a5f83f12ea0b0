// Inflates arbitrary bytes as one page's stored bytes twice, with libdeflate (zlib where
// it refuses) and with zlib alone: both must deliver the same bytes and the same reason
// for damage, so that libdeflate changes the speed of extraction and nothing else. The
// one exception: libdeflate takes a few codes that no deflate encoder writes and zlib
// refuses (see block_inflater.h); a crafted stream with such codes and the Adler-32 of
// libdeflate's reading of it inflates instead of being damage.
//
// Random bytes seldom end in the right Adler-32, and libdeflate would refuse them all;
// so the input is also read as raw deflate data, and whatever either library makes of
// it is wrapped into a zlib stream with a header and the matching Adler-32, which then
// goes through both engines. A stream libdeflate takes and zlib does not shows there.

#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vdecsmg/block_inflater.h"
#include "vdecsmg/cramfs_format.h"

namespace {

using namespace corvane::vdecsmg;

// zlib's reasons for codes that libdeflate takes.
bool OnlyZlibRefuses(const std::string& reason) {
  return reason == "invalid bit length repeat" || reason == "too many length or distance symbols" ||
         reason == "invalid literal/length code" || reason == "invalid distance code";
}

void Compare(const std::vector<std::uint8_t>& stored) {
  static BlockInflater fast(InflateEngine::Libdeflate);
  static BlockInflater slow(InflateEngine::Zlib);
  std::uint8_t a[kPageSize], b[kPageSize];
  const BlockInflater::Result ra = fast.Inflate(stored, a);
  const BlockInflater::Result rb = slow.Inflate(stored, b);
  if (ra.damage.empty() && OnlyZlibRefuses(rb.damage)) return;
  if (ra.delivered != rb.delivered || ra.damage != rb.damage || std::memcmp(a, b, ra.delivered) != 0) __builtin_trap();
}

// header + deflate data + Adler-32 of what it inflates to
std::vector<std::uint8_t> Wrap(const std::uint8_t* deflate, std::size_t length, const std::uint8_t* out,
                               std::size_t outLength) {
  std::vector<std::uint8_t> stream = {0x78, 0x01};
  stream.insert(stream.end(), deflate, deflate + length);
  const uLong sum = adler32(adler32(0, nullptr, 0), out, static_cast<uInt>(outLength));
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(sum >> shift));
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxStoredPage) size = kMaxStoredPage;
  Compare(std::vector<std::uint8_t>(data, data + size));

  static libdeflate_decompressor* raw = libdeflate_alloc_decompressor();
  static std::uint8_t out[kPageSize];
  std::size_t used = 0, produced = 0;
  if (libdeflate_deflate_decompress_ex(raw, data, size, out, sizeof out, &used, &produced) == LIBDEFLATE_SUCCESS)
    Compare(Wrap(data, used, out, produced));

  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out;
  z.avail_out = sizeof out;
  if (inflate(&z, Z_FINISH) == Z_STREAM_END) Compare(Wrap(data, size - z.avail_in, out, sizeof out - z.avail_out));
  inflateEnd(&z);
  return 0;
}
