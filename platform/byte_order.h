#pragma once
// Fixed-width integer fields with an explicit byte order, for records that are
// copied byte for byte to and from files. Alignment 1, no padding, so a record
// made of them has exactly the size of its layout.

#include <array>
#include <cstdint>
#include <type_traits>

namespace corvane::platform {

// Reverses the four bytes of a 32-bit value (big-endian fields, byte-swapped magic numbers).
constexpr std::uint32_t SwapBytes32(std::uint32_t v) noexcept {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

enum class ByteOrder { Little, Big };

template <typename T, ByteOrder Order>
struct EndianField {
  static_assert(std::is_unsigned_v<T>);
  std::array<std::uint8_t, sizeof(T)> bytes{};

  constexpr EndianField() = default;
  constexpr EndianField(T v) noexcept { *this = v; }  // NOLINT(google-explicit-constructor)

  constexpr operator T() const noexcept {  // NOLINT(google-explicit-constructor)
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      std::size_t at = Order == ByteOrder::Little ? sizeof(T) - 1 - i : i;
      v = static_cast<T>((v << 8) | bytes[at]);
    }
    return v;
  }

  constexpr EndianField& operator=(T v) noexcept {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      std::size_t at = Order == ByteOrder::Little ? i : sizeof(T) - 1 - i;
      bytes[at] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return *this;
  }

  // Sum of the field's bytes, each taken as 0..255.
  constexpr std::uint32_t ByteSum() const noexcept {
    std::uint32_t s = 0;
    for (std::uint8_t b : bytes) s += b;
    return s;
  }
};

using ULittle16 = EndianField<std::uint16_t, ByteOrder::Little>;
using ULittle32 = EndianField<std::uint32_t, ByteOrder::Little>;
using UBig32 = EndianField<std::uint32_t, ByteOrder::Big>;

static_assert(sizeof(ULittle16) == 2 && alignof(ULittle16) == 1);
static_assert(sizeof(ULittle32) == 4 && alignof(ULittle32) == 1);
static_assert(sizeof(UBig32) == 4 && alignof(UBig32) == 1);

}  // namespace corvane::platform
