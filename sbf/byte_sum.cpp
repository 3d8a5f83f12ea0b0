#include "sbf/byte_sum.h"

#include <algorithm>
#include <memory>

#include "platform/file.h"
#include "sbf/records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::sbf {

std::uint64_t BufferByteSum(const std::uint8_t* data, std::size_t n) noexcept {
  std::uint64_t sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // psadbw against zero adds eight bytes at a time into two 64-bit lanes.
  __m128i acc = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (; i + 64 <= n; i += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 48));
    acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)),
                                           _mm_add_epi64(_mm_sad_epu8(c, zero), _mm_sad_epu8(d, zero))));
  }
  alignas(16) std::uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  sum = lanes[0] + lanes[1];
#else
  // Fixed-size blocks into 32-bit lanes let the compiler vectorise the inner loop;
  // 4096 bytes of at most 255 cannot overflow a lane.
  constexpr std::size_t kBlock = 4096;
  for (; i + kBlock <= n; i += kBlock) {
    std::uint32_t block = 0;
    for (std::size_t k = 0; k < kBlock; ++k) block += data[i + k];
    sum += block;
  }
#endif
  for (; i < n; ++i) sum += data[i];
  return sum;
}

std::uint32_t FileByteSum(const std::filesystem::path& path) {
  platform::File file = platform::File::OpenRead(path);
  // Most images are small: a buffer no larger than the file (and not zero-filled, as
  // only what a read delivered is summed) costs less than the sum itself.
  const auto capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(file.Size(), 4096, kIOBufferSize));
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  std::uint64_t sum = 0;
  while (std::size_t got = file.Read(buffer.get(), capacity)) sum += BufferByteSum(buffer.get(), got);
  file.Close();
  return static_cast<std::uint32_t>(sum);
}

}  // namespace corvane::sbf
