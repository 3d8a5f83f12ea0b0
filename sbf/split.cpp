#include "sbf/split.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/copy_range.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/folder_handle.h"
#include "platform/path_text.h"
#include "sbf/file_system.h"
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
std::uint64_t CopyImage(File& sbf, const ByteRange& image, File& out, std::span<std::uint8_t> io, std::uint64_t* count,
                        std::uint64_t total, const ProgressFn& progress) {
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
        ReportProgress(progress, *count, total);
      }
      at += pieces * io.size();
      left -= pieces;
    }
  }
  return platform::CopyRange(sbf, at, image.End() - at, out, io);
}

// The name a file of a split gets in SMG and the bytes it holds: a range of the SBF file
// (what the file holds of it), or, for the descriptor table, bytes made in memory.
struct PlannedFile {
  std::string name;
  ByteRange range;
  std::span<const std::uint8_t> made;  // when not empty, the bytes instead of the range

  std::uint64_t Size() const noexcept { return made.empty() ? range.length : made.size(); }
};

// Whether the open file holds exactly the bytes of the planned one; each read compares
// half the buffer's worth.
bool SameBytes(File& file, const PlannedFile& planned, File& sbf, std::span<std::uint8_t> io) {
  const std::size_t half = io.size() / 2;
  std::uint8_t* const mine = io.data();
  std::uint8_t* const theirs = io.data() + half;
  for (std::uint64_t at = 0; at < planned.Size();) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(half, planned.Size() - at));
    const std::uint8_t* expected = planned.made.data() + at;
    if (planned.made.empty()) {
      if (sbf.ReadAt(planned.range.offset + at, mine, n) < n) return false;
      expected = mine;
    }
    if (file.ReadAt(at, theirs, n) < n || std::memcmp(expected, theirs, n) != 0) return false;
    at += n;
  }
  std::uint8_t past = 0;
  return file.ReadAt(planned.Size(), &past, 1) == 0;
}

// Whether the folder holds nothing but files this split writes, each with the bytes it
// would get (the same file split again, unedited); their names go into `same`, each with
// its stamp as it was before its bytes were compared. Names and sizes are compared first,
// so the leftovers of another firmware cost no reading.
bool HoldsOnlyThisSplit(const platform::FolderHandle& folder, const std::vector<PlannedFile>& plan, File& sbf,
                        std::span<std::uint8_t> io, std::map<std::string, platform::FileStamp>& same) {
  std::map<std::string, const PlannedFile*> byName;
  for (const PlannedFile& p : plan) byName.emplace(p.name, &p);
  const std::vector<platform::FolderEntry> entries = folder.Entries();
  for (const platform::FolderEntry& e : entries) {
    auto planned = byName.find(e.name);
    if (planned == byName.end() || e.kind != platform::FileKind::Regular || e.size != planned->second->Size())
      return false;
  }
  std::map<std::string, platform::FileStamp> stamps;
  for (const platform::FolderEntry& e : entries) {
    File file = folder.OpenFile(e.name);
    stamps[e.name] = file.Stamp();
    if (!SameBytes(file, *byName.at(e.name), sbf, io)) return false;
  }
  same = std::move(stamps);
  return true;
}

// The row for a descriptor, its file system told by the image's bytes in the SBF file.
TCGEntry RowFor(const SbfLayout& layout, const SbfLayoutEntry& place, File& sbf) {
  TCGEntry entry;
  entry.Descriptor = place.descriptor;
  entry.IsCramfs = place.image && HoldsCramfs(sbf, layout.Present(*place.image)) ? 1 : 0;
  return entry;
}

}  // namespace

SplitOutcome SplitSBF(CodeGroupTable& table, const std::filesystem::path& path, const ProgressFn& progress,
                      const WarningFn& warning, const std::filesystem::path& into) {
  table.Entries.clear();
  table.WorkingFolder.clear();

  // Opened as given, so that a failure names the file as the user did.
  File sbf = File::OpenRead(path);
  const SbfLayout layout = ReadLayout(sbf);
  RequireSbfForm(layout, path);
  const std::uint64_t size = layout.fileSize;

  // Not zero-filled: only what a read delivered is ever written out or compared.
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kIOBufferSize);
  const std::span<std::uint8_t> io(buffer.get(), kIOBufferSize);

  // The descriptors as the rows hold them: a table that the end of the file cuts short reads as zeros.
  std::vector<std::uint8_t> descriptors(sizeof(TCGDescriptor) * layout.entries.size());
  for (std::size_t i = 0; i < layout.entries.size(); ++i)
    layout.entries[i].descriptor.ToBytes(descriptors.data() + sizeof(TCGDescriptor) * i);
  std::vector<PlannedFile> plan = {{kHeaderFileName, layout.Present({0, layout.frontSize}), {}},
                                   {kDataFileName, {}, descriptors}};
  ImageNames names;
  std::vector<std::string> imageNames;
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const SbfLayoutEntry& place = layout.entries[i];
    imageNames.push_back(names.Take(place.descriptor, i, warning));
    // A code group 0 that no code group 1 follows has no image to write.
    if (place.image) plan.push_back({imageNames.back(), layout.Present(*place.image), {}});
  }

  // Files of an earlier split of another file, or edited since, are never mixed with
  // these nor written over: the folder goes aside whole. Files this split would write
  // with the same bytes stay, and are not written again.
  SplitOutcome outcome{size, layout.claimedSize, {}};
  // Whole paths, so that the rows name their images wherever the caller runs later.
  const std::filesystem::path parent =
      into.empty() ? std::filesystem::absolute(path).parent_path() : std::filesystem::absolute(into);
  const platform::FolderHandle chosen = platform::FolderHandle::OpenChosen(parent);
  std::map<std::string, platform::FileStamp> same;
  if (std::optional<std::string> aside = chosen.MoveAsideIfUsed(
          kWorkingFolderName,
          [&](const platform::FolderHandle& smg) { return HoldsOnlyThisSplit(smg, plan, sbf, io, same); }))
    outcome.movedAside = parent / *aside;
  platform::FolderHandle work = chosen.Folder(kWorkingFolderName);
  work.Lock();
  table.WorkingFolder = work.Path();

  for (std::size_t k = 0; k < 2; ++k) {
    if (same.count(plan[k].name) != 0) continue;
    File out = work.CreateFile(plan[k].name);
    if (plan[k].made.empty())
      platform::CopyRange(sbf, plan[k].range.offset, plan[k].range.length, out, io);
    else
      out.Write(plan[k].made.data(), plan[k].made.size());
    out.Close();
  }

  std::uint64_t done = layout.frontSize;  // progress count
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const SbfLayoutEntry& place = layout.entries[i];
    const std::string& name = imageNames[i];
    table.Entries.push_back(RowFor(layout, place, sbf));
    TCGEntry& row = table.Entries.back();
    row.FileName = work.Path() / name;
    if (!place.image) continue;

    row.MadeBySplit = true;
    // Code group 0's bytes are counted with the block that code group 1 owns.
    const bool counted = place.blockEnd.has_value();
    if (auto kept = same.find(name); kept == same.end()) {
      File out = work.CreateFile(name);
      // Space set aside spares the file system finding room piece by piece as the copy
      // goes; bench/run measures it (bench_copy_out).
      out.Reserve(layout.Present(*place.image).length);
      const std::uint64_t last = CopyImage(sbf, *place.image, out, io, counted ? &done : nullptr, size, progress);
      row.Listed = out.Stamp();
      out.Close();
      // Past the end of a cut-short file only what was there counts, so the bar never runs over.
      if (counted) done += last;
    } else {
      row.Listed = kept->second;
      if (counted) done += layout.Present(*place.image).length;  // as if copied: the same reports
    }
    if (!counted) continue;
    ReportProgress(progress, done, size);
    done = std::min(*place.blockEnd, size);
  }

  sbf.Close();
  return outcome;
}

SplitOutcome ReadSBFTable(CodeGroupTable& table, const std::filesystem::path& path) {
  table.Entries.clear();
  table.WorkingFolder.clear();

  File sbf = File::OpenRead(path);
  const platform::FileStamp listed = sbf.Stamp();
  const SbfLayout layout = ReadLayout(sbf);
  RequireSbfForm(layout, path);
  for (const SbfLayoutEntry& place : layout.entries) {
    TCGEntry row = RowFor(layout, place, sbf);
    row.FileName = path;
    row.Listed = listed;
    // A code group 0 that no code group 1 follows: its image is empty.
    row.Range = place.image ? layout.Present(*place.image) : ByteRange{};
    table.Entries.push_back(std::move(row));
  }
  sbf.Close();
  return {layout.fileSize, layout.claimedSize, {}};
}

std::string SplitOutcome::CutShortText(const std::filesystem::path& file) const {
  return platform::EscapeForMessage(platform::Utf8Of(file)) + " is cut short: its blocks need " +
         std::to_string(claimedSize) + " bytes but it holds " + std::to_string(fileSize) + ", so " +
         std::to_string(claimedSize - fileSize) +
         " bytes are missing; the images of the last code groups are incomplete.";
}

}  // namespace corvane::sbf
