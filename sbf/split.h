#pragma once
// Opening an SBF file: split it into the working folder "SMG" beside it.

#include <filesystem>

#include "sbf/code_group_table.h"
#include "sbf/progress.h"

namespace corvane::sbf {

// Empties the table and refills it with one row per descriptor of the file, in file
// order, while writing "SBFHeader.hdr" (the front part), "SBFData.dat" (the descriptors)
// and one image file per descriptor into the folder "SMG" beside the file.
// The SBF file is only read. Throws platform::IoError on a failing file call; rows
// appended and files written before the failure stay.
void SplitSBF(CodeGroupTable& table, const std::filesystem::path& path, const ProgressFn& progress);

}  // namespace corvane::sbf
