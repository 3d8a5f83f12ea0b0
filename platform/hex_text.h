#pragma once
// Numbers as the tools show them: upper-case hexadecimal digits without prefix.

#include <cstdint>
#include <span>
#include <string>

namespace corvane::platform {

// Eight upper-case hexadecimal digits, no prefix: 0x0010A000 gives "0010A000".
std::string HexText(std::uint32_t value);
// Four upper-case hexadecimal digits, for 16-bit checksums: 0x0A5C gives "0A5C".
std::string HexText16(std::uint16_t value);
// "0x" and as few upper-case digits as the value needs, for flags and bits in a message:
// 0x800 gives "0x800", 0 gives "0x0".
std::string HexLiteralText(std::uint32_t value);
// Two upper-case hexadecimal digits per byte, in order, no separators.
std::string HexBytesText(std::span<const std::uint8_t> bytes);

}  // namespace corvane::platform
