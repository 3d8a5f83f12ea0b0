#include "support/crc_forge.h"

#include <zlib.h>

#include <stdexcept>

namespace corvane::test {

void ForceCrc32(std::span<std::uint8_t> bytes, std::uint32_t crc) {
  if (bytes.size() < 4) throw std::invalid_argument("ForceCrc32 needs four bytes to set");
  const z_crc_t* table = ::get_crc_table();
  const std::size_t body = bytes.size() - 4;
  const std::uint32_t before = static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(body))) ^ ~0u;
  // Four bytes b xored into the register r before them act as four zero bytes on r ^ b, so
  // the register that four zero bytes take to the wanted one, less r, gives b. Walking a
  // zero byte back: the table entry is the one whose top byte matches, its index the byte
  // that left the register.
  std::uint32_t reg = crc ^ ~0u;
  for (int k = 0; k < 4; ++k) {
    std::uint32_t index = 0;
    while ((table[index] >> 24) != (reg >> 24)) ++index;
    reg = ((reg ^ table[index]) << 8) | index;
  }
  const std::uint32_t patch = reg ^ before;
  for (int k = 0; k < 4; ++k) bytes[body + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(patch >> (8 * k));
}

}  // namespace corvane::test
