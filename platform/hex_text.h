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
// Two upper-case hexadecimal digits per byte, in order, no separators.
std::string HexBytesText(std::span<const std::uint8_t> bytes);

}  // namespace corvane::platform
