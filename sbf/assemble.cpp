#include "sbf/assemble.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/escape.h"
#include "platform/file.h"
#include "platform/folder_handle.h"
#include "platform/path_text.h"
#include "platform/save_file.h"
#include "sbf/block_plan.h"
#include "sbf/byte_sum.h"
#include "sbf/edit.h"
#include "sbf/sbf_error.h"

namespace corvane::sbf {
namespace {

using platform::File;

constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};

std::string TwoDigits(int v) {
  std::string text = std::to_string(v);
  if (v >= 0 && v < 10) text.insert(text.begin(), '0');
  return text;
}

std::string RowName(const CodeGroupTable& table, std::size_t i) {
  return "row " + std::to_string(i) + " (" + RowTexts(table.Entries[i])[0] + ")";
}

// What was copied of one image: its length, its byte sum and its first 16 bytes (zeros
// where it is shorter), which is all a descriptor takes from an image's bytes; and
// whether its file was still as it was when its row was listed.
struct CopiedImage {
  std::uint64_t length = 0;
  std::uint64_t sum = 0;
  std::array<std::uint8_t, 16> head{};
  bool asListed = false;
};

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

  // Copies at most limit bytes from offset on, fewer where the file ends; reports after
  // every piece, or once if nothing was there to copy and alwaysReport is set.
  CopiedImage Copy(File& in, std::uint64_t offset, std::uint64_t limit, bool alwaysReport) {
    bool reported = false;
    CopiedImage copied;
    while (limit > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(limit, io_.size()));
      std::size_t got = in.ReadAt(offset, io_.data(), want);
      if (got == 0) break;
      if (copied.length < copied.head.size())
        std::copy_n(io_.data(), std::min<std::uint64_t>(got, copied.head.size() - copied.length),
                    copied.head.begin() + static_cast<std::ptrdiff_t>(copied.length));
      const std::uint64_t pieceSum = BufferByteSum(io_.data(), got);
      sum_ += pieceSum;
      copied.sum += pieceSum;
      copied.length += got;
      out_.Write(io_.data(), got);
      offset += got;
      limit -= got;
      done_ += got;
      PushWriteback();
      ReportProgress(progress_, done_, total_);
      reported = true;
    }
    if (alwaysReport && !reported) ReportProgress(progress_, done_, total_);
    return copied;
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
// read from; as much of it as a file of that size holds.
ByteRange ImageSource(const TCGEntry& row, std::uint64_t fileSize) {
  return row.Range ? row.Range->Within(fileSize) : ByteRange{0, fileSize};
}

std::string ImageText(const TCGEntry& row) {
  const std::string file = platform::EscapeForMessage(platform::Utf8Of(row.FileName));
  if (!row.Range) return "file " + file;
  return "(from offset " + std::to_string(row.Range->offset) + " of " + file + ")";
}

// A save from a table that a split made reads the images in the working folder; holding
// the folder keeps another split from rewriting them meanwhile.
std::optional<platform::FolderHandle> HoldWorkingFolder(const CodeGroupTable& table) {
  const bool split =
      std::any_of(table.Entries.begin(), table.Entries.end(), [](const TCGEntry& row) { return row.MadeBySplit; });
  if (!split || table.WorkingFolder.empty()) return std::nullopt;
  platform::FolderHandle folder = platform::FolderHandle::OpenChosen(table.WorkingFolder.parent_path())
                                      .Existing(platform::Utf8Of(table.WorkingFolder.filename()));
  folder.Lock();
  return folder;
}

void WriteText(File& out, std::uint64_t offset, std::string_view text) {
  out.Seek(offset);
  out.Write(text.data(), text.size());
}

BlockPlan PlanOf(const CodeGroupTable& table) {
  std::vector<TCGDescriptor> descriptors;
  for (const TCGEntry& row : table.Entries) descriptors.push_back(row.Descriptor);
  return BlockPlan(descriptors);
}

// Returns, for each row, the size its image's file had: an image that changes while the
// save reads it is found by it.
std::vector<std::uint64_t> CheckTable(const CodeGroupTable& table, const BlockPlan& plan) {
  const auto& rows = table.Entries;
  std::vector<std::uint64_t> fileSizes;
  if (rows.size() > CodeGroupTable::MaxSavedEntries)
    throw SbfError("Cannot save: the table holds " + std::to_string(rows.size()) +
                   " code groups, but an SBF file "
                   "holds at most " +
                   std::to_string(CodeGroupTable::MaxSavedEntries) +
                   " (its count byte would read 0, and no reader would find any).");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TCGDescriptor& d = rows[i].Descriptor;
    switch (plan.CheckPair(i)) {
      case PairFault::None: break;
      case PairFault::NotFollowed:
        throw SbfError("Cannot save: " + RowName(table, i) +
                       ": code group 0 must be followed directly by code group 1, with which it shares a block.");
      case PairFault::Gap:
        throw SbfError("Cannot save: " + RowName(table, i + 1) + ": code group 1 must start at " +
                       HexText(d.EndAddr + 1u) + ", right behind code group 0, but starts at " +
                       HexText(rows[i + 1].Descriptor.StartAddr) + ".");
    }
    fileSizes.push_back(platform::FileSize(rows[i].FileName));
    const std::uint64_t has = ImageSource(rows[i], fileSizes.back()).length;
    if (has != d.ImageSize())
      throw SbfError("Cannot save: " + RowName(table, i) + ": its image " + ImageText(rows[i]) + " holds " +
                     std::to_string(has) + " bytes, but its addresses " + HexText(d.StartAddr) + ".." +
                     HexText(d.EndAddr) + " need " + std::to_string(d.ImageSize()) + ".");
  }
  return fileSizes;
}

// Copies row i's image, which must be as it was when the table was checked: every byte
// of it there to read, its file neither shorter nor longer at the end, and not written
// to while it was read.
CopiedImage CopyImage(const CodeGroupTable& table, std::size_t i, std::uint64_t fileSize, BlockWriter& blocks,
                      bool alwaysReport) {
  const TCGEntry& row = table.Entries[i];
  File in = File::OpenRead(row.FileName);
  const platform::FileStamp before = in.Stamp();
  const std::uint64_t want = row.Descriptor.ImageSize();
  CopiedImage copied = blocks.Copy(in, ImageSource(row, fileSize).offset, want, alwaysReport);
  const platform::FileStamp after = in.Stamp();
  in.Close();
  copied.asListed = row.Listed == before;
  if (copied.length == want && after.size == fileSize && after == before) return copied;
  const std::string what =
      copied.length < want     ? std::to_string(want) + " bytes expected, " + std::to_string(copied.length) + " read"
      : after.size != fileSize ? "it held " + std::to_string(fileSize) + " bytes when the save began and holds " +
                                     std::to_string(after.size) + " now"
                               : "it was written to meanwhile";
  throw SbfError("Cannot save: " + RowName(table, i) + ": its image " + ImageText(row) +
                 " changed while it was read: " + what + ".");
}

// The row's descriptor as written: as listed while its image is as it was then, whatever
// its fields say of the image; for an image changed since, as the bytes written make it:
// their Checksum, and their first 16 bytes where the entry carries them, with the
// difference from the row told. A row added for a build gets its Checksum here.
TCGDescriptor WrittenDescriptor(const TCGEntry& row, const CopiedImage& copied, const WarningFn& warning) {
  TCGDescriptor d = row.Descriptor;
  if (row.ChecksumAtAssembly || !copied.asListed) d.Checksum = static_cast<std::uint16_t>(copied.sum);
  if (copied.asListed) return d;
  if (CopiesImageHeader(d)) d.ImageHeader = copied.head;
  std::vector<std::string> changes;
  // A row added for a scripted build is listed without its Checksum; only its header is known.
  if (!row.ChecksumAtAssembly && d.Checksum != row.Descriptor.Checksum)
    changes.push_back("Checksum " + HexText16(row.Descriptor.Checksum) + " is now " + HexText16(d.Checksum));
  if (d.ImageHeader != row.Descriptor.ImageHeader)
    changes.push_back("ImageHeader " + HexBytesText(row.Descriptor.ImageHeader) + " is now " +
                      HexBytesText(d.ImageHeader));
  if (!changes.empty() && warning) {
    std::string text = CaptionText(d) + "'s image changed since it was listed: " + changes[0];
    for (std::size_t k = 1; k < changes.size(); ++k) text += ", " + changes[k];
    warning("Image changed", text + " (" + ImageText(row) + "); the file written carries the new values");
  }
  return d;
}

}  // namespace

std::string SBFDateText(int year, int month, int day, int dayOfWeek, int hour, int minute, int second) {
  const char* dayName = kDayNames[static_cast<std::size_t>(std::clamp(dayOfWeek, 1, 7) - 1)];
  const char* monthName = kMonthNames[static_cast<std::size_t>(std::clamp(month, 1, 12) - 1)];
  return std::string(dayName) + " " + monthName + " " + TwoDigits(day) + " " + TwoDigits(hour) + ":" +
         TwoDigits(minute) + ":" + TwoDigits(second) + " " + std::to_string(year);
}

void CheckTableForAssembly(const CodeGroupTable& table) { CheckTable(table, PlanOf(table)); }

std::vector<TCGDescriptor> AssembleSBF(const CodeGroupTable& table, const std::filesystem::path& path,
                                       const ProgressFn& progress, const WarningFn& warning, const ClockFn& clock) {
  const ClockFn dateClock = clock ? clock : SaveClock();
  const std::optional<platform::FolderHandle> held = HoldWorkingFolder(table);
  const BlockPlan plan = PlanOf(table);
  const std::vector<std::uint64_t> fileSizes = CheckTable(table, plan);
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
  // Room for the descriptors, which are written once their images have been read.
  std::vector<TCGDescriptor> written(rows.size());
  const std::size_t tableSize = sizeof(TCGDescriptor) * rows.size();
  std::fill_n(io.begin(), tableSize, 0);
  out.Write(io.data(), tableSize);

  // The checked table pairs code group 0 only with the code group 1 directly behind it.
  for (const PlannedBlock& block : plan.Blocks()) {
    blocks.Begin(plan.BlockLength(block), plan.BlockAddress(block));
    if (block.opener) {
      const CopiedImage copied = CopyImage(table, *block.opener, fileSizes[*block.opener], blocks, true);
      written[*block.opener] = WrittenDescriptor(rows[*block.opener], copied, warning);
    }
    const CopiedImage copied = CopyImage(table, block.owner, fileSizes[block.owner], blocks, false);
    written[block.owner] = WrittenDescriptor(rows[block.owner], copied, warning);
    blocks.End();
  }

  for (std::size_t i = 0; i < rows.size(); ++i) written[i].ToBytes(io.data() + sizeof(TCGDescriptor) * i);
  out.Seek(DescriptorOffset(0));
  out.Write(io.data(), tableSize);

  const platform::LocalDateTime now = dateClock();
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
  return written;
}

}  // namespace corvane::sbf
