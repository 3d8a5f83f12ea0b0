#pragma once
// A stretch of a file: where it starts and how many bytes it holds.

#include <cstdint>

namespace corvane::sbf {

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t End() const noexcept { return offset + length; }
  bool operator==(const ByteRange&) const = default;
};

}  // namespace corvane::sbf
