#pragma once
// Byte sums over image data: every byte taken as 0..255.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace corvane::sbf {

// Sum of the first n bytes of a buffer. Runs at memory speed.
std::uint64_t BufferByteSum(const std::uint8_t* data, std::size_t n) noexcept;

// Sum of every byte of a file, modulo 2^32, streamed through a 1 MiB buffer of its own.
std::uint32_t FileByteSum(const std::filesystem::path& path);

}  // namespace corvane::sbf
