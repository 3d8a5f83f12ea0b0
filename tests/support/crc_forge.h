#pragma once
// Contents with a CRC-32 chosen beforehand, as anyone can make them: the last four bytes
// of a buffer are set so that the whole has that CRC. Files alike in size and CRC-32 but
// not in their bytes, for the tests and the benchmark of identical-file detection.

#include <cstdint>
#include <span>

namespace corvane::test {

// Overwrites the last four bytes of bytes (at least four) so that its CRC-32 is crc.
void ForceCrc32(std::span<std::uint8_t> bytes, std::uint32_t crc);

}  // namespace corvane::test
