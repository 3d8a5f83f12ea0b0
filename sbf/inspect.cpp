#include "sbf/inspect.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/file.h"
#include "sbf/block_plan.h"
#include "sbf/byte_sum.h"
#include "sbf/code_group_table.h"
#include "sbf/file_system.h"
#include "sbf/layout.h"
#include "sbf/load_ranges.h"

namespace corvane::sbf {
namespace {

using platform::File;

// Reads a file once, front to back, through one buffer. Small records are copied out;
// image bytes are handed on where they lie in the buffer. Nothing here trusts a length
// from the file: at the end of the file every call simply delivers less.
class ForwardReader {
 public:
  ForwardReader(File& file, std::uint64_t size, const ProgressFn& progress)
      : file_(file),
        size_(size),
        progress_(progress),
        // No larger than the file, so small files (and fuzzing) don't pay for a whole MiB.
        capacity_(static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 4096, kIOBufferSize))),
        io_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)) {}

  std::uint64_t Position() const noexcept { return position_; }

  // Copies up to n bytes; fewer only at the end of the file.
  std::size_t Take(std::uint8_t* out, std::size_t n) {
    std::size_t taken = 0;
    Pass(n, [&](const std::uint8_t* p, std::size_t k) {
      std::copy(p, p + k, out + taken);
      taken += k;
    });
    return taken;
  }

  // Hands the next n bytes (fewer at the end of the file) to fn, piece by piece;
  // returns how many there were.
  template <typename Fn>
  std::uint64_t Pass(std::uint64_t n, Fn&& fn) {
    std::uint64_t passed = 0;
    while (passed < n) {
      if (begin_ == end_ && !Fill()) break;
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - passed, end_ - begin_));
      fn(io_.get() + begin_, k);
      begin_ += k;
      passed += k;
      position_ += k;
    }
    return passed;
  }

 private:
  // Reads no further than the size the file had when opened, so that a file that grows,
  // or a device that never ends, cannot keep a huge BlockLength going.
  bool Fill() {
    begin_ = 0;
    end_ = file_.Read(io_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, size_ - read_)));
    read_ += end_;
    if (end_ > 0) ReportProgress(progress_, read_, size_);
    return end_ > 0;
  }

  File& file_;
  std::uint64_t size_;
  const ProgressFn& progress_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> io_;
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t position_ = 0;  // of the next byte handed out
  std::uint64_t read_ = 0;      // bytes read from the file so far
};

class Inspection {
 public:
  Inspection(File& file, std::uint64_t size, const ProgressFn& progress) : file_(file), in_(file, size, progress) {
    inspection_.fileSize = size;
  }

  SbfInspection Run() {
    if (ReadFront() && ReadDescriptors()) {
      CheckRanges();
      WalkBlocks();
    }
    return std::move(inspection_);
  }

 private:
  void Add(SbfSeverity severity, SbfCheck check, std::uint64_t offset, std::string text) {
    inspection_.findings.push_back({severity, check, offset, std::move(text)});
  }
  void Fail(SbfCheck check, std::uint64_t offset, std::string text) {
    Add(SbfSeverity::Error, check, offset, std::move(text));
  }

  std::string Ends() const { return "the file ends at " + std::to_string(inspection_.fileSize); }

  // The header area and the count. False when the file ends inside them.
  bool ReadFront() {
    std::array<std::uint8_t, kDescriptorTableOffset> front{};
    const std::size_t got = in_.Take(front.data(), front.size());
    for (const SbfTextSlot& slot : kSbfTextSlots)
      inspection_.headerTexts.push_back({slot.name, slot.offset, HeaderText(front.data(), got, slot)});
    if (got > kHeaderFlagOffset) inspection_.headerFlag = front[kHeaderFlagOffset];
    // A reader takes the count from byte 768 alone; a file that ends before it has none.
    inspection_.count = got > kCountOffset ? front[kCountOffset] : 0;
    inspection_.countHigh = got > kCountOffset + 1 ? front[kCountOffset + 1] : 0;
    if (got < front.size()) {
      inspection_.endOfBlocks = kDescriptorTableOffset;
      Fail(SbfCheck::CutShort, got,
           Ends() + ", inside the " + std::to_string(front.size()) + " bytes of header area and count");
      return false;
    }
    if (inspection_.countHigh != 0)
      Add(SbfSeverity::Warning, SbfCheck::Count, kCountOffset + 1,
          "byte 769 is " + std::to_string(inspection_.countHigh) + ": the count field reads " +
              std::to_string(inspection_.count + 256 * inspection_.countHigh) +
              ", more than 255 descriptors; readers take only byte 768 (" + std::to_string(inspection_.count) + ")");
    return true;
  }

  bool ReadDescriptors() {
    for (std::size_t i = 0; i < inspection_.count; ++i) {
      std::uint8_t raw[sizeof(TCGDescriptor)];
      const std::uint64_t at = in_.Position();
      if (in_.Take(raw, sizeof raw) < sizeof raw) {
        inspection_.endOfBlocks = DescriptorOffset(inspection_.count);
        Fail(SbfCheck::CutShort, at,
             Ends() + ", inside descriptor " + std::to_string(i) + " of a table of " +
                 std::to_string(inspection_.count) + " that needs " + std::to_string(inspection_.endOfBlocks) +
                 " bytes");
        return false;
      }
      inspection_.descriptors.push_back({i, at, TCGDescriptor::FromBytes(raw), std::nullopt, std::nullopt});
    }
    inspection_.endOfBlocks = in_.Position();
    if (inspection_.count == 0 && inspection_.fileSize > kDescriptorTableOffset) LookForUncountedTable();
    return true;
  }

  // A count byte of 0 with data behind it is most likely a table of 256 descriptors,
  // whose count field is 00 01. The first block header behind such a table tells.
  void LookForUncountedTable() {
    constexpr std::size_t kMaxTable = sizeof(TCGDescriptor) * (kMaxDescriptorCount + 1);
    std::vector<std::uint8_t> after(kMaxTable + BlockHeaderPrefix.size());
    after.resize(in_.Take(after.data(), after.size()));
    std::string guess;
    for (std::size_t n = 1; n <= kMaxDescriptorCount + 1; ++n) {
      const std::size_t at = sizeof(TCGDescriptor) * n;
      if (at + BlockHeaderPrefix.size() <= after.size() &&
          std::equal(BlockHeaderPrefix.begin(), BlockHeaderPrefix.end(), after.begin() + at)) {
        guess = "; a block header at offset " + std::to_string(DescriptorOffset(n)) + " suggests " + std::to_string(n) +
                " descriptors";
        break;
      }
    }
    Add(SbfSeverity::Warning, SbfCheck::Count, kCountOffset,
        "the count is 0, yet " + std::to_string(inspection_.fileSize - kDescriptorTableOffset) +
            " bytes follow the count field" + guess);
  }

  // Code group 0, which owns no block: its size, and the pair it makes with what follows.
  void CheckCodeGroup0(const BlockPlan& plan, std::size_t i) {
    const auto& ds = inspection_.descriptors;
    const TCGDescriptor& d = ds[i].descriptor;
    if (d.ImageSize() > kMaxCodeGroup0Size)
      Fail(SbfCheck::CodeGroup0Size, ds[i].offset,
           "descriptor " + std::to_string(i) + " (CG0): its image of " + std::to_string(d.ImageSize()) +
               " bytes is larger than " + std::to_string(kMaxCodeGroup0Size));
    switch (plan.CheckPair(i)) {
      case PairFault::None: break;
      case PairFault::NotFollowed:
        Fail(SbfCheck::CodeGroupPair, ds[i].offset,
             "descriptor " + std::to_string(i) +
                 " (CG0) is not followed directly by code group 1, with which it shares a block");
        break;
      case PairFault::Gap:
        Fail(SbfCheck::CodeGroupPair, ds[i + 1].offset,
             "descriptor " + std::to_string(i + 1) + " (CG1) starts at " + HexText(ds[i + 1].descriptor.StartAddr) +
                 ", not right behind code group 0 at " + HexText(d.EndAddr + 1u));
        break;
    }
  }

  std::string Named(std::size_t i) const {
    const TCGDescriptor& d = inspection_.descriptors[i].descriptor;
    return "descriptor " + std::to_string(i) + " (" + CaptionText(d) + ")";
  }

  // Where the images would load: a flasher writes each to its range.
  void CheckRanges() {
    const auto& ds = inspection_.descriptors;
    std::vector<TCGDescriptor> descriptors;
    for (const SbfDescriptorInfo& info : ds) descriptors.push_back(info.descriptor);
    for (std::size_t i = 0; i < ds.size(); ++i)
      if (RangeWraps(descriptors[i]))
        Fail(SbfCheck::AddressWrap, ds[i].offset + offsetof(TCGDescriptor, EndAddr),
             Named(i) + ": its range " + RangeText(descriptors[i]) + " runs past FFFFFFFF");
    for (const RangeOverlap& pair : FindOverlaps(descriptors))
      Fail(SbfCheck::AddressOverlap, ds[pair.second].offset,
           Named(pair.second) + ": its range " + RangeText(descriptors[pair.second]) + " overlaps that of " +
               Named(pair.first) + ", " + RangeText(descriptors[pair.first]));
  }

  void CheckChecksum(std::size_t i, std::uint64_t imageSum) {
    SbfDescriptorInfo& info = inspection_.descriptors[i];
    info.imageChecksum = static_cast<std::uint16_t>(imageSum);
    if (info.descriptor.Checksum != *info.imageChecksum)
      Fail(SbfCheck::Checksum, info.offset + offsetof(TCGDescriptor, Checksum),
           Named(i) + ": Checksum " + HexText16(info.descriptor.Checksum) + ", but its image sums to " +
               HexText16(*info.imageChecksum));
  }

  void WalkBlocks() {
    std::vector<TCGDescriptor> descriptors;
    for (const SbfDescriptorInfo& info : inspection_.descriptors) descriptors.push_back(info.descriptor);
    const BlockPlan plan(descriptors);
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
      const PlannedBlock* block = plan.OwnBlock(i);
      if (block == nullptr)
        CheckCodeGroup0(plan, i);
      else if (!ReadBlock(plan, *block))
        return;
    }
    if (inspection_.endOfBlocks < inspection_.fileSize)
      Fail(SbfCheck::TrailingBytes, inspection_.endOfBlocks,
           std::to_string(inspection_.fileSize - inspection_.endOfBlocks) +
               " bytes behind the last block, from offset " + std::to_string(inspection_.endOfBlocks));
  }

  // One block, for its owner and the code group 0 that opens it, if any. False when the
  // file ends inside the block.
  bool ReadBlock(const BlockPlan& plan, const PlannedBlock& planned) {
    const std::size_t i = planned.owner;
    const std::optional<std::size_t> shared = planned.opener;
    const TCGDescriptor& d = inspection_.descriptors[i].descriptor;
    SbfBlockInfo block;
    block.index = inspection_.blocks.size();
    block.offset = in_.Position();
    const std::string name = "block " + std::to_string(block.index) + " at offset " + std::to_string(block.offset) +
                             " (" + (shared ? "CG0+" : "") + CaptionText(d) + ")";
    auto cutShort = [&](const std::string& what, std::uint64_t claimedEnd) {
      inspection_.endOfBlocks = claimedEnd;
      const std::size_t orphans = inspection_.descriptors.size() - i - 1;
      Fail(SbfCheck::CutShort, block.offset,
           name + " " + what + " " + Ends() +
               (orphans ? "; the " + std::to_string(orphans) + " descriptors behind it have no block" : ""));
    };

    std::uint8_t rawHeader[sizeof(TBlockHeader)];
    if (in_.Take(rawHeader, sizeof rawHeader) < sizeof rawHeader) {
      cutShort("needs its " + std::to_string(sizeof(TBlockHeader)) + "-byte header, but",
               block.offset + sizeof(TBlockHeader));
      return false;
    }
    const TBlockHeader header = TBlockHeader::FromBytes(rawHeader);
    block.blockLength = header.BlockLength;
    block.blockAddress = header.BlockAddress;
    if (shared) block.descriptors.push_back(*shared);
    block.descriptors.push_back(i);
    for (std::size_t k : block.descriptors) inspection_.descriptors[k].block = block.index;

    block.prefixOk = header.Prefix == BlockHeaderPrefix;
    if (!block.prefixOk)
      Fail(SbfCheck::BlockHeaderPrefix, block.offset, name + ": BlockHeaderPrefix is not 02 00 00 00 00 00 03 02 01");

    const std::uint32_t start = plan.BlockAddress(planned);
    const std::uint32_t wantLength = plan.BlockLength(planned);
    if (block.blockLength != wantLength)
      Fail(SbfCheck::BlockLength, block.offset + offsetof(TBlockHeader, BlockLength),
           name + ": BlockLength " + std::to_string(block.blockLength) + ", but the range " + HexText(start) + ".." +
               HexText(d.EndAddr) + " holds " + std::to_string(wantLength) + " bytes");
    if (block.blockAddress != start)
      Fail(SbfCheck::BlockAddress, block.offset + offsetof(TBlockHeader, BlockAddress),
           name + ": BlockAddress " + HexText(block.blockAddress) + ", but the descriptor starts at " + HexText(start));

    // The images as splitting would cut them out of the block.
    const BlockExtent extent = plan.Extent(planned, block.offset, block.blockLength);
    if (shared) inspection_.descriptors[*shared].holdsCramfs = HoldsCramfs(file_, extent.OpenerImage());
    inspection_.descriptors[i].holdsCramfs = HoldsCramfs(file_, extent.OwnerImage());
    std::uint64_t sums[2] = {0, 0};
    std::uint64_t got = in_.Pass(extent.OpenerImage().length,
                                 [&](const std::uint8_t* p, std::size_t n) { sums[0] += BufferByteSum(p, n); });
    got += in_.Pass(extent.OwnerImage().length,
                    [&](const std::uint8_t* p, std::size_t n) { sums[1] += BufferByteSum(p, n); });
    const std::uint64_t claimedEnd = extent.End();
    if (got < block.blockLength) {
      inspection_.blocks.push_back(std::move(block));
      cutShort("claims " + std::to_string(inspection_.blocks.back().blockLength) + " image bytes, up to offset " +
                   std::to_string(claimedEnd) + ", but",
               claimedEnd);
      return false;
    }
    block.computedSum = static_cast<std::uint32_t>(header.SumSeed() + sums[0] + sums[1]);
    if (shared) CheckChecksum(*shared, sums[0]);
    CheckChecksum(i, sums[1]);

    std::uint8_t rawTrailer[sizeof(TBlockTrailer)];
    const std::uint64_t trailerAt = in_.Position();
    if (in_.Take(rawTrailer, sizeof rawTrailer) < sizeof rawTrailer) {
      inspection_.blocks.push_back(std::move(block));
      cutShort("needs its " + std::to_string(sizeof(TBlockTrailer)) + "-byte trailer at offset " +
                   std::to_string(trailerAt) + ", but",
               claimedEnd);
      return false;
    }
    const TBlockTrailer trailer = TBlockTrailer::FromBytes(rawTrailer);
    block.storedSum = trailer.BlockSum;
    block.suffixOk = trailer.Suffix == BlockTrailerSuffix;
    if (*block.storedSum != *block.computedSum)
      Fail(SbfCheck::BlockSum, trailerAt,
           name + ": stored BlockSum " + HexText(*block.storedSum) + ", computed " + HexText(*block.computedSum));
    if (!block.suffixOk)
      Fail(SbfCheck::BlockTrailerSuffix, trailerAt + offsetof(TBlockTrailer, Suffix),
           name + ": BlockTrailerSuffix is not 03 02 02 00 00 00 00 03");
    inspection_.blocks.push_back(std::move(block));
    inspection_.endOfBlocks = in_.Position();
    return true;
  }

  File& file_;  // read ahead of the walk only where an image may hold a file system
  ForwardReader in_;
  SbfInspection inspection_;
};

}  // namespace

std::optional<std::string> HeaderText(const std::uint8_t* area, std::size_t have, const SbfTextSlot& slot) {
  std::string text;
  for (std::size_t at = slot.offset; at < std::min(slot.end, have) && area[at] != 0; ++at) {
    if (area[at] < 0x20 || area[at] > 0x7E) return std::nullopt;
    text.push_back(static_cast<char>(area[at]));
  }
  return text;
}

std::string_view CheckName(SbfCheck check) noexcept {
  switch (check) {
    case SbfCheck::NotSbf: return "not-sbf";
    case SbfCheck::CutShort: return "cut-short";
    case SbfCheck::Count: return "count";
    case SbfCheck::CodeGroupPair: return "code-group-pair";
    case SbfCheck::CodeGroup0Size: return "code-group-0-size";
    case SbfCheck::BlockLength: return "block-length";
    case SbfCheck::BlockAddress: return "block-address";
    case SbfCheck::BlockHeaderPrefix: return "block-header-prefix";
    case SbfCheck::BlockTrailerSuffix: return "block-trailer-suffix";
    case SbfCheck::BlockSum: return "block-sum";
    case SbfCheck::Checksum: return "checksum";
    case SbfCheck::TrailingBytes: return "trailing-bytes";
    case SbfCheck::AddressOverlap: return "address-overlap";
    case SbfCheck::AddressWrap: return "address-wrap";
  }
  return "unknown";
}

std::string_view SeverityName(SbfSeverity severity) noexcept {
  return severity == SbfSeverity::Error ? "error" : "warning";
}

std::size_t SbfInspection::Count(SbfSeverity severity) const noexcept {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [&](const SbfFinding& f) { return f.severity == severity; }));
}

SbfInspection InspectSBF(const std::filesystem::path& path, const ProgressFn& progress) {
  File file = File::OpenRead(path);
  const SbfLayout layout = ReadLayout(file);
  if (const std::optional<NotSbf> notSbf = CheckSbfForm(layout)) {
    SbfInspection inspection;
    inspection.fileSize = layout.fileSize;
    inspection.isSbf = false;
    inspection.findings.push_back({SbfSeverity::Error, SbfCheck::NotSbf, notSbf->offset, NotSbfText(path, *notSbf)});
    return inspection;
  }
  SbfInspection inspection = Inspection(file, layout.fileSize, progress).Run();
  file.Close();
  return inspection;
}

}  // namespace corvane::sbf
