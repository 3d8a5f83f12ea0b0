#pragma once
// Opening an SBF file: split it into the working folder "SMG" beside it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/report.h"
#include "sbf/code_group_table.h"

namespace corvane::sbf {

// The working folder and the two files beside the images in it.
inline constexpr const char* kWorkingFolderName = "SMG";
inline constexpr const char* kHeaderFileName = "SBFHeader.hdr";
inline constexpr const char* kDataFileName = "SBFData.dat";

// What the file claimed against what it held. A file cut short splits all the same (what
// lies past its end is simply missing from the images), but a caller may want to say so.
struct SplitOutcome {
  std::uint64_t fileSize = 0;
  std::uint64_t claimedSize = 0;     // where the descriptor table and the last block say the file ends
  std::filesystem::path movedAside;  // where an earlier SMG went ("SMG.1"); empty when none did
  bool CutShort() const noexcept { return claimedSize > fileSize; }
  // What to tell the user of a file cut short: how many bytes it lacks, and what that means.
  std::string CutShortText(const std::filesystem::path& file) const;
};

// Empties the table and refills it with one row per descriptor of the file, in file
// order, while writing "SBFHeader.hdr" (the front part), "SBFData.dat" (the descriptors)
// and one image file per descriptor into the folder "SMG" inside `into` (a folder that
// exists), or beside the file when `into` is empty. A file that does not have the form of
// an SBF file (CheckSbfForm in layout.h) is refused with an SbfError before anything is
// written. Each row records its image file as written (TCGEntry::Listed) and whether the
// image holds a CRAMFS file system.
//
// An SMG that holds anything but the files this split writes, with the bytes it writes
// (an earlier split of another file, an image edited there, an extracted tree), is first
// renamed whole to "SMG.1" (the first free number; SplitOutcome::movedAside). Files it
// holds with the bytes this split writes (the same file split again) are not written again.
//
// The SBF file is only read. The folder is written through an open handle: "SMG" itself
// or any file in it that is a symbolic link (or a folder, FIFO, device) stops the split
// with a platform::BlockedEntry naming it, and nothing is written through it. One split
// works in a folder at a time: another run at work there is a platform::FolderBusy.
// Two descriptors that give the same image file name get distinct files: the later one
// a suffix behind the address ("CG5_0x00100000_2.smg"), with a warning.
// Throws platform::IoError on a failing file call; rows appended and files written
// before the failure stay.
SplitOutcome SplitSBF(CodeGroupTable& table, const std::filesystem::path& path, const ProgressFn& progress,
                      const WarningFn& warning = {}, const std::filesystem::path& into = {});

// Empties the table and refills it with the rows a split would give, without writing
// anything: each row's image is the range of the SBF file that a split would copy out
// (TCGEntry::Range), so that an assembly reads it from there, and the row records the SBF
// file as it was read (TCGEntry::Listed). The working folder stays empty. A file that is
// not an SBF file is refused as by SplitSBF.
SplitOutcome ReadSBFTable(CodeGroupTable& table, const std::filesystem::path& path);

}  // namespace corvane::sbf
