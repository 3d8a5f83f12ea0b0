#pragma once
// The working state of a run: the ordered code groups the next saved SBF file will
// hold, each with its descriptor and the path of the file that holds its image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/hex_text.h"
#include "sbf/byte_range.h"
#include "sbf/records.h"

namespace corvane::sbf {

struct TCGEntry {
  TCGDescriptor Descriptor{};
  // 1 when the image held a CRAMFS file system (HoldsCramfs) as the row was listed, by
  // a split, an add or a replace, whatever the code group's number.
  std::uint8_t IsCramfs = 0;
  std::filesystem::path FileName;
  // Set by a batch add that leaves the image's byte sum to the assembly, which reads
  // every byte anyway: the descriptor's Checksum is then filled in as the file is saved.
  bool ChecksumAtAssembly = false;
  // Set when the image is not the whole of FileName but these bytes of it: FileName is
  // then the SBF file the table was read from without splitting it.
  std::optional<ByteRange> Range{};
  // Set when a split wrote FileName into the working folder; removing the row then
  // deletes it. Rows from an add or a replace name the user's files, which stay.
  bool MadeBySplit = false;
  // The image's file as it was when the row was listed (for a row read in place, the SBF
  // file). A save writes the descriptor as listed while the file is still so, even where
  // its fields disagree with the image; an image changed since gets its Checksum and
  // ImageHeader from its bytes. A row without it is taken as changed.
  std::optional<platform::FileStamp> Listed{};
};

struct CodeGroupTable {
  static constexpr std::size_t MaxEntries = 256;
  // An SBF file counts its descriptors in one byte: a table of 256 rows would read as none.
  static constexpr std::size_t MaxSavedEntries = kMaxDescriptorCount;

  std::vector<TCGEntry> Entries;
  // The working folder the last split wrote; empty before any split.
  std::filesystem::path WorkingFolder;

  std::uint32_t EntryCount() const noexcept { return static_cast<std::uint32_t>(Entries.size()); }
  bool ValidIndex(std::ptrdiff_t index) const noexcept {
    return index >= 0 && static_cast<std::size_t>(index) < Entries.size();
  }
};

using platform::HexBytesText;
using platform::HexText;
using platform::HexText16;

// "CG5" or "RDL1", by the kind of entry the descriptor is.
std::string CaptionText(const TCGDescriptor& d);

// "CG5_0x0010A000.smg", "RDL1_0x00020000.smg".
std::string SmgFileName(const TCGDescriptor& d);

// Which number names a row in its caption. Right after an SBF file is opened the
// list decides by RDLNumber; everywhere else by CGNumber. The two agree whenever
// exactly one of the numbers is 255.
enum class CaptionBy { CGNumber, RDLNumber };

// Caption ("CG5", "RDL1"), start address, end address, file-system type ("CRAMFS" or "N/A").
std::array<std::string, 4> RowTexts(const TCGEntry& entry, CaptionBy by = CaptionBy::CGNumber);

}  // namespace corvane::sbf
