#pragma once
// Opening an SBF file: split it into the working folder "SMG" beside it.

#include <cstdint>
#include <filesystem>

#include "sbf/code_group_table.h"
#include "sbf/progress.h"

namespace corvane::sbf {

// What the file claimed against what it held. A file cut short splits all the same (what
// lies past its end is simply missing from the images), but a caller may want to say so.
struct SplitOutcome {
  std::uint64_t fileSize = 0;
  std::uint64_t claimedSize = 0;  // where the descriptor table and the last block say the file ends
  bool CutShort() const noexcept { return claimedSize > fileSize; }
};

// Empties the table and refills it with one row per descriptor of the file, in file
// order, while writing "SBFHeader.hdr" (the front part), "SBFData.dat" (the descriptors)
// and one image file per descriptor into the folder "SMG" beside the file.
// The SBF file is only read. Throws platform::IoError on a failing file call; rows
// appended and files written before the failure stay.
SplitOutcome SplitSBF(CodeGroupTable& table, const std::filesystem::path& path, const ProgressFn& progress);

}  // namespace corvane::sbf
