#pragma once
// Adding, removing and replacing code-group images, one table row at a time.
// A row made here names the user's file where it lies; nothing is copied.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file.h"
#include "platform/report.h"
#include "sbf/code_group_table.h"

namespace corvane::sbf {

// The first eight characters read as hexadecimal digits, upper or lower case:
// "0010A000" and "0010a000" are 0x0010A000. Nothing when any of them is no such digit
// or there are fewer than eight; characters behind the eighth play no part.
std::optional<std::uint32_t> HexToCardinal(std::string_view text) noexcept;

// What an image file's name gives: the kind of entry, its number and its start address.
struct ImageName {
  bool rdl = false;
  std::uint8_t number = 0;
  std::uint32_t start = 0;
};

// Reads the name the way DescriptorFromSmgFile does (see there), without opening the
// file; a name not written that way is an SbfError naming the file.
ImageName ReadImageName(const std::filesystem::path& path);

// Code groups 0, 1 and 3 and RDL 1 carry the image's first 16 bytes (zeros where the
// file is shorter); every other entry a fixed pattern chosen by its numbers.
bool CopiesImageHeader(const TCGDescriptor& d) noexcept;
void FillImageHeader(TCGDescriptor& d, platform::File& image);

// Builds a descriptor from an image file's name (numbers, StartAddr, Class, Mode) and
// contents (EndAddr, ImageHeader, Checksum). The name is "CG" or "RDL", a decimal number
// from 0 to 254, "_0x", eight hexadecimal digits, then anything ("CG5_0x0010a000.smg");
// any other is refused with an SbfError that names the file and shows the form, as an
// address read from a name not written that way would load the image to another place.
// IoError for a file it cannot read.
TCGDescriptor DescriptorFromSmgFile(const std::filesystem::path& path);

// Table order: RDL entries first by falling RDLNumber, then code groups by rising CGNumber.
// A result of 0 or more means a goes in front of b.
int CompareDescriptors(const TCGDescriptor& a, const TCGDescriptor& b) noexcept;

// Inserts a row for the image at its place in table order (in front of an equal one)
// and returns its index; the row is marked CRAMFS when the image holds such a file system
// (HoldsCramfs), whatever its number. The table is unchanged when this throws; a full
// table (MaxEntries rows) is refused with an SbfError.
//
// With ChecksumTiming::AtAssembly the image is not read for its byte sum now; the row's
// Checksum is filled in by the next AssembleSBF, which reads every byte anyway. Meant for
// scripted builds that add and save in one go; the saved file is the same either way.
//
// A row whose load range overlaps that of another row of its kind (code groups with code
// groups, RDL entries with RDL entries), or runs past FFFFFFFF, is added all the same, as
// the format allows it, with a warning that names both rows and their ranges.
enum class ChecksumTiming { Now, AtAssembly };
std::size_t AddCodeGroup(CodeGroupTable& table, const std::filesystem::path& path,
                         ChecksumTiming timing = ChecksumTiming::Now, const WarningFn& warning = {});

// Removes a row. Its image file is deleted only when a split wrote it (TCGEntry::MadeBySplit),
// and never through a link; a file that an add or a replace named is the user's and
// stays, wherever it lies. An index outside the table does nothing.
void RemoveCodeGroup(CodeGroupTable& table, std::ptrdiff_t index);

// What RemoveCodeGroup does to the image of the row it removes: deleted when a split
// wrote it, never through a link; failures are ignored. For a caller that takes rows out
// itself and deletes their images later (an edit that can be undone until the table is saved).
void DeleteSplitImage(const TCGEntry& row) noexcept;

// Points a row at another image file and brings EndAddr, ImageHeader, Checksum and the
// CRAMFS mark up to date from it; the numbers, StartAddr, Class, Mode and place stay. The row then names
// the user's file, which a later remove leaves alone. The row changes only
// when everything could be read. An index outside the table does nothing. A new range
// that overlaps another row's, or wraps, is warned of as for an add.
void ReplaceCodeGroup(CodeGroupTable& table, std::ptrdiff_t index, const std::filesystem::path& path,
                      const WarningFn& warning = {});

}  // namespace corvane::sbf
