#pragma once
// Saving: write a new SBF file from the code-group table and the image files it names.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/report.h"
#include "sbf/code_group_table.h"
#include "sbf/save_date.h"

namespace corvane::sbf {

// "Tue March 05 14:07:09 2024". month 1..12, dayOfWeek 1 (Sunday) .. 7 (Saturday).
std::string SBFDateText(int year, int month, int day, int dayOfWeek, int hour, int minute, int second);

// Refuses, with an SbfError naming the row, a table whose file could not be split back:
// more than 255 rows (the count byte cannot hold 256), an image that does not hold
// exactly EndAddr - StartAddr + 1 bytes, a code group 0 that is not directly followed by
// code group 1, or a code group 1 whose range does not begin right behind code group 0's.
// A missing image file is an IoError.
void CheckTableForAssembly(const CodeGroupTable& table);

// Checks the table, then writes the file: header area, count, descriptors, one block
// per row (code groups 0 and 1 share one), and last the header texts with the date of
// the clock; without one, of SaveClock(), whose SourceDateError comes before anything is
// read or written. The file is written beside the target, flushed and moved into place only
// when complete, so a failed or interrupted save leaves an existing target untouched.
// A row's image is its whole file, or the range of an SBF file it was read from
// (TCGEntry::Range). While a table that a split made is saved, its working folder is held
// (platform::FolderBusy when another run works there). Throws IoError or SbfError.
//
// A row whose image file is as it was when the row was listed (TCGEntry::Listed: the
// same file, size and times) is written exactly as listed, even where its Checksum or
// ImageHeader disagree with the image (a file made elsewhere; info reports that). A row
// whose image changed since (edited in place in the working folder), or that records no
// listing, gets the Checksum and, for the entries that carry them, the first 16 bytes as
// ImageHeader of the bytes copied; where either differs from the row the warning says so.
// An image (or the SBF file a row is read from) that shrinks, grows or is written to while
// it is read ends the save with an SbfError naming it, and the target stays as it was.
// Returns the descriptors as written, in table order.
std::vector<TCGDescriptor> AssembleSBF(const CodeGroupTable& table, const std::filesystem::path& path,
                                       const ProgressFn& progress, const WarningFn& warning = {},
                                       const ClockFn& clock = {});

}  // namespace corvane::sbf
