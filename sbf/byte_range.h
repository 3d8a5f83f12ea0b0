#pragma once
// A stretch of a file: where it starts and how many bytes it holds.

#include <algorithm>
#include <cstdint>

namespace corvane::sbf {

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t End() const noexcept { return offset + length; }
  bool operator==(const ByteRange&) const = default;
  // The part of the range that a file of the given size holds.
  ByteRange Within(std::uint64_t size) const noexcept {
    if (offset >= size) return {offset, 0};
    return {offset, std::min(length, size - offset)};
  }
};

}  // namespace corvane::sbf
