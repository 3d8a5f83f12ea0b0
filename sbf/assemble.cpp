#include "sbf/assemble.h"

#include <algorithm>
#include <cstddef>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/escape.h"
#include "platform/file.h"
#include "platform/output_folder.h"
#include "platform/save_file.h"
#include "sbf/block_plan.h"
#include "sbf/byte_sum.h"
#include "sbf/sbf_error.h"

namespace corvane::sbf {
namespace {

using platform::File;

constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"January", "February", "March",     "April",
                                                     "May",     "June",     "July",      "August",
                                                     "September", "October", "November", "December"};

std::string TwoDigits(int v) {
  std::string text = std::to_string(v);
  if (v >= 0 && v < 10) text.insert(text.begin(), '0');
  return text;
}

std::string RowName(const CodeGroupTable& table, std::size_t i) {
  return "row " + std::to_string(i) + " (" + RowTexts(table.Entries[i])[0] + ")";
}

// Streams one piece at a time from an image file into the output, keeping the block
// sum and the progress count up to date.
class BlockWriter {
 public:
  BlockWriter(File& out, std::uint64_t total, const ProgressFn& progress)
      : out_(out),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kIOBufferSize)),
        io_(buffer_.get(), kIOBufferSize),
        total_(total),
        progress_(progress) {}

  void Begin(std::uint32_t length, std::uint32_t address) {
    TBlockHeader header = TBlockHeader::Make(length, address);
    out_.Write(&header, sizeof header);
    sum_ = header.SumSeed();
  }

  // Copies at most limit bytes from offset on; reports after every piece, or once if
  // nothing was there to copy and alwaysReport is set. Returns the byte sum of what it copied.
  std::uint64_t Copy(File& in, std::uint64_t offset, std::uint64_t limit, bool alwaysReport) {
    bool reported = false;
    std::uint64_t fileSum = 0;
    while (limit > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(limit, io_.size()));
      std::size_t got = in.ReadAt(offset, io_.data(), want);
      if (got == 0) break;
      const std::uint64_t pieceSum = BufferByteSum(io_.data(), got);
      sum_ += pieceSum;
      fileSum += pieceSum;
      out_.Write(io_.data(), got);
      offset += got;
      limit -= got;
      done_ += got;
      PushWriteback();
      Report(progress_, done_, total_);
      reported = true;
    }
    if (alwaysReport && !reported) Report(progress_, done_, total_);
    return fileSum;
  }

  void End() {
    TBlockTrailer trailer = TBlockTrailer::Make(sum_);
    out_.Write(&trailer, sizeof trailer);
  }

  std::span<std::uint8_t> Buffer() { return io_; }

 private:
  // Hands what was written to the disk in the background every few MiB, so that the
  // flush before the rename has little left to wait for.
  void PushWriteback() {
    constexpr std::uint64_t kStep = 8 * kIOBufferSize;
    if (done_ - pushedAt_ < kStep) return;
    const std::uint64_t at = out_.Position();
    out_.StartWriteback(pushed_, at - pushed_);
    pushed_ = at;
    pushedAt_ = done_;
  }

  File& out_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // not zero-filled: only what a read delivered is written out
  std::span<std::uint8_t> io_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::uint64_t sum_ = 0;
  std::uint64_t pushed_ = 0;    // the output up to here is on its way to the disk
  std::uint64_t pushedAt_ = 0;  // done_ when it was sent
  const ProgressFn& progress_;
};

// Where a row's image lies: the whole of its file, or the range of the SBF file it was
// read from; as much of it as the file holds now.
ByteRange ImageSource(const TCGEntry& row) {
  const std::uint64_t size = platform::FileSize(row.FileName);
  return row.Range ? row.Range->Within(size) : ByteRange{0, size};
}

std::string ImageText(const TCGEntry& row) {
  const std::string file = platform::EscapeForMessage(row.FileName.string());
  if (!row.Range) return "file " + file;
  return "(from offset " + std::to_string(row.Range->offset) + " of " + file + ")";
}

// A row's image file, opened, and the bytes of it to copy: the whole file, or the range
// of an SBF file the row was read from.
struct OpenImage {
  explicit OpenImage(const TCGEntry& row)
      : file(File::OpenRead(row.FileName)),
        offset(row.Range ? row.Range->offset : 0),
        limit(row.Range ? row.Range->length : UINT64_MAX) {}
  File file;
  std::uint64_t offset;
  std::uint64_t limit;
};

// A save from a table that a split made reads the images in the working folder; holding
// the folder keeps another split from rewriting them meanwhile.
std::optional<platform::OutputFolder> HoldWorkingFolder(const CodeGroupTable& table) {
  const bool split = std::any_of(table.Entries.begin(), table.Entries.end(),
                                 [](const TCGEntry& row) { return row.MadeBySplit; });
  if (!split || table.WorkingFolder.empty()) return std::nullopt;
  platform::OutputFolder folder = platform::OutputFolder::OpenChosen(table.WorkingFolder.parent_path())
                                      .Existing(table.WorkingFolder.filename().string());
  folder.Lock();
  return folder;
}

// A descriptor Checksum that is only known once its image has been copied.
struct ChecksumPatch {
  std::size_t row;
  std::uint64_t sum;
};

void WriteText(File& out, std::uint64_t offset, std::string_view text) {
  out.Seek(offset);
  out.Write(text.data(), text.size());
}

BlockPlan PlanOf(const CodeGroupTable& table) {
  std::vector<TCGDescriptor> descriptors;
  for (const TCGEntry& row : table.Entries) descriptors.push_back(row.Descriptor);
  return BlockPlan(descriptors);
}

void CheckTable(const CodeGroupTable& table, const BlockPlan& plan) {
  const auto& rows = table.Entries;
  if (rows.size() > CodeGroupTable::MaxSavedEntries)
    throw SbfError("Cannot save: the table holds " + std::to_string(rows.size()) + " code groups, but an SBF file "
                   "holds at most " + std::to_string(CodeGroupTable::MaxSavedEntries) +
                   " (its count byte would read 0, and no reader would find any).");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TCGDescriptor& d = rows[i].Descriptor;
    switch (plan.CheckPair(i)) {
      case PairFault::None:
        break;
      case PairFault::NotFollowed:
        throw SbfError("Cannot save: " + RowName(table, i) +
                       ": code group 0 must be followed directly by code group 1, with which it shares a block.");
      case PairFault::Gap:
        throw SbfError("Cannot save: " + RowName(table, i + 1) + ": code group 1 must start at " +
                       HexText(d.EndAddr + 1u) + ", right behind code group 0, but starts at " +
                       HexText(rows[i + 1].Descriptor.StartAddr) + ".");
    }
    const std::uint64_t has = ImageSource(rows[i]).length;
    if (has != d.ImageSize())
      throw SbfError("Cannot save: " + RowName(table, i) + ": its image " + ImageText(rows[i]) + " holds " +
                     std::to_string(has) + " bytes, but its addresses " + HexText(d.StartAddr) + ".." +
                     HexText(d.EndAddr) + " need " + std::to_string(d.ImageSize()) + ".");
  }
}

}  // namespace

std::string SBFDateText(int year, int month, int day, int dayOfWeek, int hour, int minute, int second) {
  const char* dayName = kDayNames[static_cast<std::size_t>(std::clamp(dayOfWeek, 1, 7) - 1)];
  const char* monthName = kMonthNames[static_cast<std::size_t>(std::clamp(month, 1, 12) - 1)];
  return std::string(dayName) + " " + monthName + " " + TwoDigits(day) + " " + TwoDigits(hour) + ":" +
         TwoDigits(minute) + ":" + TwoDigits(second) + " " + std::to_string(year);
}

void CheckTableForAssembly(const CodeGroupTable& table) { CheckTable(table, PlanOf(table)); }

void AssembleSBF(const CodeGroupTable& table, const std::filesystem::path& path, const ProgressFn& progress,
                 const ClockFn& clock) {
  const std::optional<platform::OutputFolder> held = HoldWorkingFolder(table);
  const BlockPlan plan = PlanOf(table);
  CheckTable(table, plan);
  const auto& rows = table.Entries;

  std::uint64_t total = 0;
  for (const TCGEntry& e : rows) total += e.Descriptor.ImageSize();

  platform::SaveFile save(path);
  File& out = save.Output();
  BlockWriter blocks(out, total, progress);
  std::span<std::uint8_t> io = blocks.Buffer();

  std::fill_n(io.begin(), kHeaderAreaSize, 0);
  out.Write(io.data(), kHeaderAreaSize);
  ULittle16 count = static_cast<std::uint16_t>(rows.size());
  out.Write(&count, sizeof count);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].Descriptor.ToBytes(io.data() + sizeof(TCGDescriptor) * i);
  out.Write(io.data(), sizeof(TCGDescriptor) * rows.size());

  std::vector<ChecksumPatch> patches;
  auto copied = [&](std::size_t row, std::uint64_t sum) {
    if (rows[row].ChecksumAtAssembly) patches.push_back({row, sum});
  };
  // The checked table pairs code group 0 only with the code group 1 directly behind it.
  for (const PlannedBlock& block : plan.Blocks()) {
    OpenImage in(rows[block.opener.value_or(block.owner)]);
    blocks.Begin(plan.BlockLength(block), plan.BlockAddress(block));
    if (block.opener) {
      const std::uint64_t size = rows[*block.opener].Descriptor.ImageSize();
      copied(*block.opener, blocks.Copy(in.file, in.offset, std::min(in.limit, size), true));
      in.file.Close();
      in = OpenImage(rows[block.owner]);
    }
    copied(block.owner, blocks.Copy(in.file, in.offset, in.limit, false));
    in.file.Close();
    blocks.End();
  }

  for (const ChecksumPatch& p : patches) {
    ULittle16 checksum = static_cast<std::uint16_t>(p.sum);
    out.Seek(DescriptorOffset(p.row) + offsetof(TCGDescriptor, Checksum));
    out.Write(&checksum, sizeof checksum);
  }

  const platform::LocalDateTime now = clock();
  WriteText(out, kProductTextOffset, "Multi-Interface");
  WriteText(out, kVersionTextOffset, "3.50");
  WriteText(out, kFormatTextOffset, "2.00");
  WriteText(out, kSuperFileTextOffset, "Multi-Interface Super File CSF");
  WriteText(out, kDateTextOffset,
            SBFDateText(now.year, now.month, now.day, now.dayOfWeek, now.hour, now.minute, now.second));
  const std::uint8_t flag = 2;
  out.Seek(kHeaderFlagOffset);
  out.Write(&flag, 1);
  save.Commit();
}

}  // namespace corvane::sbf
