/*
 * Walks an SBF file from its count byte through the descriptor table to each block header, then
 * judges from that walk whether the file has the form at all. ReadLayout does the reading and
 * passes no judgement, so a file cut short still yields a layout. CheckSbfForm works from the
 * finished layout without touching the file, and the other checks rest on it.
 */
#include "sbf/layout.h"

#include <array>
#include <cstdint>

#include "platform/escape.h"
#include "platform/hex_text.h"
#include "platform/path_text.h"
#include "sbf/block_plan.h"
#include "sbf/sbf_error.h"

namespace corvane::sbf {

using platform::HexBytesText;

SbfLayout ReadLayout(platform::File& sbf) {
  SbfLayout layout;
  layout.fileSize = sbf.Size();

  // Starts at 0, so a file that ends before its count byte yields no entries.
  std::uint8_t count = 0;
  sbf.ReadAt(kCountOffset, &count, 1);
  layout.frontSize = DescriptorOffset(count);
  // Room for 255 descriptors, the most a count byte can name, so the read below stays inside it
  // whatever the file says.
  std::array<std::uint8_t, sizeof(TCGDescriptor) * kMaxDescriptorCount> table;
  sbf.ReadAtZeroFilled(kDescriptorTableOffset, table.data(), sizeof(TCGDescriptor) * count);
  std::vector<TCGDescriptor> descriptors;
  for (std::size_t i = 0; i < count; ++i) {
    descriptors.push_back(TCGDescriptor::FromBytes(table.data() + sizeof(TCGDescriptor) * i));
    layout.entries.push_back({descriptors.back(), std::nullopt, std::nullopt, std::nullopt});
  }

  const BlockPlan plan(descriptors);
  std::uint64_t at = layout.frontSize;  // where the next block header lies
  // Each header must be read before the next can be found, because its BlockLength tells where the
  // block ends: one at 834 with length 100 ends at 834 + 17 + 100 + 12 = 963.
  for (const PlannedBlock& block : plan.Blocks()) {
    std::uint8_t rawHeader[sizeof(TBlockHeader)];
    sbf.ReadAtZeroFilled(at, rawHeader, sizeof rawHeader);
    const TBlockHeader header = TBlockHeader::FromBytes(rawHeader);
    const BlockExtent extent = plan.Extent(block, at, header.BlockLength);
    // The opener shares its owner's block and gets an image only; its blockEnd stays absent, which
    // is how SplitSBF tells it from an owner.
    if (block.opener) layout.entries[*block.opener].image = extent.OpenerImage();
    SbfLayoutEntry& owner = layout.entries[block.owner];
    owner.image = extent.OwnerImage();
    owner.blockEnd = extent.End();
    owner.blockOffset = at;
    at = extent.End();
  }
  layout.claimedSize = at;

  // A count of 0 with more bytes behind it puts the header at 770 + 32 x 256 = 8962.
  if (!plan.Blocks().empty())
    layout.firstHeaderAt = layout.frontSize;
  else if (count == 0 && layout.fileSize > layout.frontSize)
    layout.firstHeaderAt = DescriptorOffset(kMaxDescriptorCount + 1);
  // The zero-filled walk above cannot tell a missing header from one of zeros, so this size test
  // decides whether firstHeader is set.
  if (layout.firstHeaderAt && *layout.firstHeaderAt + sizeof(TBlockHeader) <= layout.fileSize) {
    std::uint8_t rawHeader[sizeof(TBlockHeader)];
    sbf.ReadAtZeroFilled(*layout.firstHeaderAt, rawHeader, sizeof rawHeader);
    layout.firstHeader = TBlockHeader::FromBytes(rawHeader);
  }
  return layout;
}

std::optional<NotSbf> CheckSbfForm(const SbfLayout& layout) {
  const std::uint64_t size = layout.fileSize;
  if (size < kDescriptorTableOffset)
    return NotSbf{size, "it holds " + std::to_string(size) + " bytes, fewer than the " +
                            std::to_string(kDescriptorTableOffset) + " of an SBF file's header area and count"};
  const std::size_t count = layout.entries.size();
  auto table = [](std::size_t n) { return std::to_string(n) + " descriptor" + (n == 1 ? "" : "s"); };
  // A count of 2 needs 770 + 64 = 834 bytes. Passing this test also keeps size - frontSize below
  // from going under zero.
  if (layout.frontSize > size)
    return NotSbf{kCountOffset, "its count byte (at offset " + std::to_string(kCountOffset) + ") says " + table(count) +
                                    ", whose table needs " + std::to_string(layout.frontSize) +
                                    " bytes, but it holds " + std::to_string(size)};
  // A count of 0 gets here only at exactly 770 bytes, which passes.
  if (!layout.firstHeaderAt) {
    if (size == layout.frontSize) return std::nullopt;
    return NotSbf{layout.frontSize, "no block is owned by its " + table(count) + " (code group 0 owns none), yet " +
                                        std::to_string(size - layout.frontSize) + " bytes follow the table"};
  }
  const std::uint64_t at = *layout.firstHeaderAt;
  // A count of 0 with bytes behind it can only be a table of 256, whose count byte reads 0.
  const std::string uncounted = count == 0
                                    ? "its count byte (at offset " + std::to_string(kCountOffset) + ") is 0, yet " +
                                          std::to_string(size - layout.frontSize) + " bytes follow the count; "
                                    : "";
  const std::string where =
      "the first block's header at offset " + std::to_string(at) + " (behind a table of " +
      (count == 0 ? table(kMaxDescriptorCount + 1) + ", which a count byte of 0 stands for" : table(count)) + ")";
  if (!layout.firstHeader)
    return NotSbf{size, uncounted + "it ends at offset " + std::to_string(size) + ", before the " +
                            std::to_string(sizeof(TBlockHeader)) + " bytes of " + where};
  if (layout.firstHeader->Prefix != BlockHeaderPrefix)
    return NotSbf{at, uncounted + where + " starts with " + HexBytesText(layout.firstHeader->Prefix) + ", not with " +
                          HexBytesText(BlockHeaderPrefix)};
  return std::nullopt;
}

std::optional<NotSbf> CheckSbfForm(platform::File& file) { return CheckSbfForm(ReadLayout(file)); }

std::string NotSbfText(const std::filesystem::path& file, const NotSbf& reason) {
  return platform::EscapeForMessage(platform::Utf8Of(file)) + " is not an SBF file: " + reason.why + ".";
}

void RequireSbfForm(const SbfLayout& layout, const std::filesystem::path& file) {
  if (const std::optional<NotSbf> reason = CheckSbfForm(layout)) throw SbfError(NotSbfText(file, *reason));
}

}  // namespace corvane::sbf
