#pragma once
// The load addresses each image occupies, and where two of them collide. A flasher
// writes every image to its range: two code groups whose ranges share an address
// overwrite each other, and a range that runs past FFFFFFFF wraps to address 0.
//
// An image occupies StartAddr to EndAddr, EndAddr - StartAddr + 1 bytes modulo 2^32; an
// empty one (EndAddr = StartAddr - 1) occupies nothing and collides with nothing.
// Code groups load into flash and RDL entries into RAM, so a range is compared only with
// those of its own kind.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sbf/records.h"

namespace corvane::sbf {

// "00100000..0011FFFF", as the descriptor gives it.
std::string RangeText(const TCGDescriptor& d);

// True when the range runs past FFFFFFFF.
bool RangeWraps(const TCGDescriptor& d) noexcept;

// True when both are of one kind and share at least one address.
bool RangesOverlap(const TCGDescriptor& a, const TCGDescriptor& b) noexcept;

struct RangeOverlap {
  std::size_t first;  // the lower index
  std::size_t second;
};

// Pairs of descriptors whose ranges overlap, by index, each pair once, in order of first
// then second. Every descriptor that overlaps any other is in at least one pair: each
// range is paired with the one of those starting before it that reaches furthest, so
// the pairs grow with the number of descriptors, not with its square, however crafted.
std::vector<RangeOverlap> FindOverlaps(std::span<const TCGDescriptor> descriptors);

}  // namespace corvane::sbf
