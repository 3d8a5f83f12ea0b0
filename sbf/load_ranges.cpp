/*
 * Turns the inclusive 32-bit load ranges of descriptors into half-open 64-bit stretches and finds
 * where two of one kind share an address. Because StretchesOf cuts a wrapping range in two, the
 * comparisons need no case for wrapping. FindOverlaps sorts the stretches and sweeps over them
 * once instead of trying every pair.
 */
#include "sbf/load_ranges.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "sbf/code_group_table.h"

namespace corvane::sbf {
namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

// A half-open stretch of the address space, [begin, end), end at most 2^32.
struct Stretch {
  std::uint64_t begin;
  std::uint64_t end;
};

// A range as the stretches it covers: none when empty, two when it wraps.
std::vector<Stretch> StretchesOf(const TCGDescriptor& d) {
  const std::uint64_t size = d.ImageSize();
  if (size == 0) return {};
  // Summed in 64 bits so that the carry survives: FFFFFF00..000000FF has size 200 hex and ends at
  // 100000100, giving [FFFFFF00, 2^32) and [0, 100).
  const std::uint64_t end = std::uint64_t{d.StartAddr} + size;
  if (end <= kAddressSpace) return {{d.StartAddr, end}};
  return {{d.StartAddr, kAddressSpace}, {0, end - kAddressSpace}};
}

}  // namespace

std::string RangeText(const TCGDescriptor& d) { return HexText(d.StartAddr) + ".." + HexText(d.EndAddr); }

// A range ending at FFFFFFFF sums to exactly 2^32 and does not wrap.
bool RangeWraps(const TCGDescriptor& d) noexcept { return std::uint64_t{d.StartAddr} + d.ImageSize() > kAddressSpace; }

bool RangesOverlap(const TCGDescriptor& a, const TCGDescriptor& b) noexcept {
  if (a.IsRdlEntry() != b.IsRdlEntry()) return false;
  for (const Stretch& x : StretchesOf(a))
    for (const Stretch& y : StretchesOf(b))
      if (x.begin < y.end && y.begin < x.end) return true;
  return false;
}

std::vector<RangeOverlap> FindOverlaps(std::span<const TCGDescriptor> descriptors) {
  struct Piece {
    bool rdl;
    Stretch stretch;
    std::size_t index;
  };
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < descriptors.size(); ++i)
    for (const Stretch& s : StretchesOf(descriptors[i])) pieces.push_back({descriptors[i].IsRdlEntry(), s, i});
  // Each kind apart, by start address: a piece overlaps one before it exactly when it
  // starts below the furthest end reached so far.
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    if (a.rdl != b.rdl) return a.rdl < b.rdl;
    if (a.stretch.begin != b.stretch.begin) return a.stretch.begin < b.stretch.begin;
    return a.index < b.index;
  });
  std::vector<RangeOverlap> pairs;
  std::optional<Piece> furthest;
  for (const Piece& p : pieces) {
    // The sort puts one kind before the other, so a single reset here keeps flash and RAM ranges
    // apart.
    if (furthest && furthest->rdl != p.rdl) furthest.reset();
    if (furthest && p.stretch.begin < furthest->stretch.end && p.index != furthest->index)
      pairs.push_back({std::min(p.index, furthest->index), std::max(p.index, furthest->index)});
    // With [0, 100), [10, 50) and [20, 30) the first stays furthest and is paired with both
    // others; the overlap of those two with each other is not listed.
    if (!furthest || p.stretch.end > furthest->stretch.end) furthest = p;
  }
  std::sort(pairs.begin(), pairs.end(), [](const RangeOverlap& a, const RangeOverlap& b) {
    return std::tie(a.first, a.second) < std::tie(b.first, b.second);
  });
  // Two ranges that both wrap can meet at each end of the address space and be listed twice.
  // std::unique drops only neighbours, so the sort must come first.
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const RangeOverlap& a, const RangeOverlap& b) {
                            return a.first == b.first && a.second == b.second;
                          }),
              pairs.end());
  return pairs;
}

}  // namespace corvane::sbf
