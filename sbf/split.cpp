#include "sbf/split.h"

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/copy_range.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/output_folder.h"
#include "sbf/layout.h"

namespace corvane::sbf {
namespace {

using platform::File;

// Image file names, each given once: a name a descriptor before already took gets a
// suffix behind the eight address digits, which the name rules ignore.
class ImageNames {
 public:
  std::string Take(const TCGDescriptor& d, std::size_t index, const WarningFn& warning) {
    const std::string name = SmgFileName(d);
    auto [it, fresh] = first_.try_emplace(name, Use{index, 1});
    if (fresh) return name;
    const std::string distinct = name.substr(0, name.size() - 4) + "_" + std::to_string(++it->second.uses) + ".smg";
    if (warning)
      warning("Image name taken", "descriptor " + std::to_string(index) + " (" + CaptionText(d) + " at " +
                                      HexText(d.StartAddr) + ") gives the name " + name + " of descriptor " +
                                      std::to_string(it->second.index) + "; its image is written to " + distinct);
    return distinct;
  }

 private:
  struct Use {
    std::size_t index;  // the descriptor that has the plain name
    int uses;
  };
  std::map<std::string, Use> first_;
};

// Copies an image; after each full piece of one buffer's size the progress count grows
// by what that piece delivered and a report follows, when a count is given. The kernel
// copies several pieces per call, and their reports follow it. Returns what the last
// piece (the remainder, possibly empty) delivered.
std::uint64_t CopyImage(File& sbf, const ByteRange& image, File& out, std::span<std::uint8_t> io,
                        std::uint64_t* count, std::uint64_t total, const ProgressFn& progress) {
  constexpr std::uint64_t kPiecesPerCall = 16;
  std::uint64_t at = image.offset;
  if (count) {
    for (std::uint64_t left = image.length / io.size(); left > 0;) {
      const std::uint64_t pieces = std::min(left, kPiecesPerCall);
      std::uint64_t got = platform::CopyRange(sbf, at, pieces * io.size(), out, io);
      for (std::uint64_t k = 0; k < pieces; ++k) {
        const std::uint64_t piece = std::min<std::uint64_t>(got, io.size());
        *count += piece;
        got -= piece;
        Report(progress, *count, total);
      }
      at += pieces * io.size();
      left -= pieces;
    }
  }
  return platform::CopyRange(sbf, at, image.End() - at, out, io);
}

TCGEntry RowFor(const SbfLayoutEntry& place) {
  TCGEntry entry;
  entry.Descriptor = place.descriptor;
  entry.IsCramfs = IsCramfsGroup(place.descriptor);
  return entry;
}

}  // namespace

SplitOutcome SplitSBF(CodeGroupTable& table, const std::filesystem::path& path, const ProgressFn& progress,
                      const WarningFn& warning) {
  table.Entries.clear();
  table.WorkingFolder.clear();

  // Opened as given, so that a failure names the file as the user did.
  File sbf = File::OpenRead(path);
  const SbfLayout layout = ReadLayout(sbf);
  const std::uint64_t size = layout.fileSize;

  platform::OutputFolder work = platform::OutputFolder::OpenRoot(std::filesystem::absolute(path).parent_path(), "SMG");
  work.Lock();
  table.WorkingFolder = work.Path();

  // Not zero-filled: only what a read delivered is ever written out.
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kIOBufferSize);
  const std::span<std::uint8_t> io(buffer.get(), kIOBufferSize);

  File header = work.CreateFile("SBFHeader.hdr");
  platform::CopyRange(sbf, 0, layout.frontSize, header, io);
  header.Close();
  // The descriptors as the rows hold them: a table that the end of the file cuts short reads as zeros.
  File data = work.CreateFile("SBFData.dat");
  for (std::size_t i = 0; i < layout.entries.size(); ++i)
    layout.entries[i].descriptor.ToBytes(io.data() + sizeof(TCGDescriptor) * i);
  data.Write(io.data(), sizeof(TCGDescriptor) * layout.entries.size());
  data.Close();

  ImageNames names;
  std::uint64_t done = layout.frontSize;  // progress count
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const SbfLayoutEntry& place = layout.entries[i];
    const std::string name = names.Take(place.descriptor, i, warning);
    table.Entries.push_back(RowFor(place));
    TCGEntry& row = table.Entries.back();
    row.FileName = work.Path() / name;
    // A code group 0 that no code group 1 follows has no image to write.
    if (!place.image) continue;

    File out = work.CreateFile(name);
    row.MadeBySplit = true;
    // Space set aside spares the file system finding room piece by piece as the copy
    // goes; bench/run measures it (bench_copy_out).
    out.Reserve(layout.Present(*place.image).length);
    // Code group 0's bytes are counted with the block that code group 1 owns.
    const bool counted = place.blockEnd.has_value();
    const std::uint64_t last = CopyImage(sbf, *place.image, out, io, counted ? &done : nullptr, size, progress);
    out.Close();
    if (!counted) continue;
    // Past the end of a cut-short file only what was there counts, so the bar never runs over.
    done += last;
    Report(progress, done, size);
    done = std::min(*place.blockEnd, size);
  }

  sbf.Close();
  return {size, layout.claimedSize};
}

SplitOutcome ReadSBFTable(CodeGroupTable& table, const std::filesystem::path& path) {
  table.Entries.clear();
  table.WorkingFolder.clear();

  File sbf = File::OpenRead(path);
  const SbfLayout layout = ReadLayout(sbf);
  sbf.Close();
  for (const SbfLayoutEntry& place : layout.entries) {
    TCGEntry row = RowFor(place);
    row.FileName = path;
    // A code group 0 that no code group 1 follows: its image is empty.
    row.Range = place.image ? layout.Present(*place.image) : ByteRange{};
    table.Entries.push_back(std::move(row));
  }
  return {layout.fileSize, layout.claimedSize};
}

std::string SplitOutcome::CutShortText(const std::filesystem::path& file) const {
  return platform::EscapeForMessage(file.string()) + " is cut short: its blocks need " + std::to_string(claimedSize) +
         " bytes but it holds " + std::to_string(fileSize) + ", so " + std::to_string(claimedSize - fileSize) +
         " bytes are missing; the images of the last code groups are incomplete.";
}

}  // namespace corvane::sbf
