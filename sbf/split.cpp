#include "sbf/split.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include "platform/file.h"

namespace corvane::sbf {
namespace {

using platform::File;

// Copies n bytes from offset of the source to the output in pieces of at most one
// buffer. Bytes past the end of the source are simply not there. When a progress
// count is given, it grows by what each full piece actually delivered and a report
// follows every full piece.
std::uint64_t CopyFullPieces(File& source, std::uint64_t offset, std::uint64_t n, File& out,
                             std::span<std::uint8_t> io, std::uint64_t* count, std::uint64_t total,
                             const ProgressFn& progress) {
  std::uint64_t pieces = n / io.size();
  for (std::uint64_t k = 0; k < pieces; ++k) {
    std::size_t got = source.ReadAt(offset, io.data(), io.size());
    out.Write(io.data(), got);
    offset += io.size();
    if (count) {
      *count += got;
      Report(progress, *count, total);
    }
  }
  return offset;
}

// Copies the last piece of fewer than one buffer; returns what it delivered.
std::size_t CopyRemainder(File& source, std::uint64_t offset, std::size_t n, File& out,
                          std::span<std::uint8_t> io) {
  if (n == 0) return 0;
  std::size_t got = source.ReadAt(offset, io.data(), n);
  out.Write(io.data(), got);
  return got;
}

struct PendingGroup0 {
  std::filesystem::path file;
  std::uint32_t size;
};

}  // namespace

SplitOutcome SplitSBF(CodeGroupTable& table, const std::filesystem::path& path, const ProgressFn& progress) {
  table.Entries.clear();
  table.WorkingFolder.clear();

  const std::filesystem::path full = std::filesystem::absolute(path);
  File sbf = File::OpenRead(full);
  const std::uint64_t size = sbf.Size();

  std::uint8_t count = 0;
  sbf.ReadAt(kCountOffset, &count, 1);

  const std::filesystem::path work = full.parent_path() / "SMG";
  platform::CreateFolder(work);
  table.WorkingFolder = work;

  File header = File::Create(work / "SBFHeader.hdr");
  File data = File::Create(work / "SBFData.dat");

  // Not zero-filled: only what a read delivered is ever written out.
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kIOBufferSize);
  const std::span<std::uint8_t> io(buffer.get(), kIOBufferSize);
  const std::size_t front = kDescriptorTableOffset + 32u * count;
  header.Write(io.data(), sbf.ReadAt(0, io.data(), front));
  header.Close();

  std::uint64_t block = front;  // where the next block header lies
  std::uint64_t done = front;   // progress count
  std::optional<PendingGroup0> group0;

  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t raw[sizeof(TCGDescriptor)];
    sbf.ReadAtZeroFilled(kDescriptorTableOffset + 32u * i, raw, sizeof raw);
    data.Write(raw, sizeof raw);

    TCGEntry entry;
    entry.Descriptor = TCGDescriptor::FromBytes(raw);
    entry.IsCramfs = IsCramfsGroup(entry.Descriptor);
    entry.FileName = work / SmgFileName(entry.Descriptor);
    table.Entries.push_back(entry);
    const TCGDescriptor& d = entry.Descriptor;

    // Code group 0 has no block of its own: its image opens code group 1's block.
    if (d.CGNumber == 0) {
      group0 = PendingGroup0{entry.FileName, d.ImageSize()};
      continue;
    }

    std::uint8_t rawHeader[sizeof(TBlockHeader)];
    sbf.ReadAtZeroFilled(block, rawHeader, sizeof rawHeader);
    std::uint32_t length = TBlockHeader::FromBytes(rawHeader).BlockLength;
    std::uint64_t at = block + sizeof(TBlockHeader);

    if (d.CGNumber == 1 && group0) {
      std::uint32_t first = std::min(group0->size, length);
      File out = File::Create(group0->file);
      at = CopyFullPieces(sbf, at, first, out, io, nullptr, size, progress);
      CopyRemainder(sbf, at, first % io.size(), out, io);
      at += first % io.size();
      out.Close();
      length -= first;
      group0.reset();
    }

    File out = File::Create(entry.FileName);
    at = CopyFullPieces(sbf, at, length, out, io, &done, size, progress);
    // Past the end of a cut-short file only what was there counts, so the bar never runs over.
    const std::size_t remainder = length % io.size();
    done += CopyRemainder(sbf, at, remainder, out, io);
    at += remainder;
    out.Close();
    Report(progress, done, size);

    block = at + sizeof(TBlockTrailer);
    done = std::min(block, size);
  }

  data.Close();
  sbf.Close();
  return {size, block};
}

}  // namespace corvane::sbf
