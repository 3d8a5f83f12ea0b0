/*
 * Turns numbers and bytes into hexadecimal text by table lookup, four bits per digit. The 16-bit
 * and literal forms both cut down the eight digits of HexText.
 */
#include "platform/hex_text.h"

#include <algorithm>

namespace corvane::platform {

std::string HexText(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  // Fills from the right, lowest four bits first: 0x1F puts F at index 7, then 1 at index 6.
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

std::string HexText16(std::uint16_t value) { return HexText(value).substr(4); }

std::string HexLiteralText(std::uint32_t value) {
  const std::string digits = HexText(value);
  // For 0 the search gives npos, so the minimum picks index 7 and keeps one digit.
  return "0x" + digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
}

std::string HexBytesText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

}  // namespace corvane::platform
