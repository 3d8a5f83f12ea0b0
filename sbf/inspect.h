#pragma once
// Checking an SBF file without writing anything: what its header area, count,
// descriptors and blocks hold, and every place where it breaks the format.
//
// The walk follows the blocks the way splitting does (code group 0's image opens code
// group 1's block), reads the file once from front to back through one 1 MiB buffer,
// and keeps nothing per image byte, so memory stays flat however large the file or
// whatever lengths its block headers claim.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report.h"
#include "sbf/records.h"

namespace corvane::sbf {

// One text of the header area: the bytes from its offset up to the first zero (or the
// start of the next text). Absent when it holds a byte outside printable ASCII.
struct SbfHeaderText {
  std::string_view name;  // "product", "version", "format", "date", "superFile"
  std::size_t offset;
  std::optional<std::string> text;
};

// Where the header area's texts lie: each from its offset up to the next one's.
struct SbfTextSlot {
  std::string_view name;
  std::size_t offset;
  std::size_t end;
};
inline constexpr SbfTextSlot kSbfTextSlots[] = {
    {"product", kProductTextOffset, kVersionTextOffset},    {"version", kVersionTextOffset, kFormatTextOffset},
    {"format", kFormatTextOffset, kDateTextOffset},         {"date", kDateTextOffset, kSuperFileTextOffset},
    {"superFile", kSuperFileTextOffset, kHeaderFlagOffset},
};

// The text of a slot in the first `have` bytes of a header area: up to the first zero byte.
// Absent when it holds a byte outside printable ASCII.
std::optional<std::string> HeaderText(const std::uint8_t* area, std::size_t have, const SbfTextSlot& slot);

struct SbfDescriptorInfo {
  std::size_t index = 0;
  std::uint64_t offset = 0;  // of its 32 bytes in the file
  TCGDescriptor descriptor{};
  // Low 16 bits of the byte sum of the image splitting would write for it; absent when
  // its block is missing or runs past the end of the file.
  std::optional<std::uint16_t> imageChecksum;
  std::optional<std::size_t> block;  // index of the block that holds its image
  bool holdsCramfs = false;          // its image holds a CRAMFS file system (HoldsCramfs)
};

struct SbfBlockInfo {
  std::size_t index = 0;
  std::uint64_t offset = 0;  // of its header
  std::uint32_t blockLength = 0;
  std::uint32_t blockAddress = 0;
  std::vector<std::size_t> descriptors;      // one, or code groups 0 and 1 of a shared block
  std::optional<std::uint32_t> storedSum;    // absent when the trailer lies past the end
  std::optional<std::uint32_t> computedSum;  // absent when the image runs past the end
  bool prefixOk = true;
  bool suffixOk = true;
};

enum class SbfSeverity { Warning, Error };

// What was found; the names are stable and appear in the CLI's JSON output.
enum class SbfCheck {
  NotSbf,              // the file does not have an SBF file's form (CheckSbfForm); nothing else is checked
  CutShort,            // the header area, descriptor table or a block runs past the end
  Count,               // the count bytes: byte 769 set, or 0 while descriptors seem present
  CodeGroupPair,       // code group 0 not directly followed by code group 1, or a gap in their addresses
  CodeGroup0Size,      // code group 0's image is larger than 1 MiB
  BlockLength,         // BlockLength differs from the descriptor's range
  BlockAddress,        // BlockAddress differs from the descriptor's StartAddr
  BlockHeaderPrefix,   // the nine fixed bytes in front of a block
  BlockTrailerSuffix,  // the eight fixed bytes behind a block's sum
  BlockSum,            // stored BlockSum differs from the computed one
  Checksum,            // a descriptor's Checksum differs from its image's byte sum
  TrailingBytes,       // bytes behind the last block
  AddressOverlap,      // two code groups, or two RDL entries, share load addresses
  AddressWrap,         // a range that runs past FFFFFFFF
};

std::string_view CheckName(SbfCheck check) noexcept;
std::string_view SeverityName(SbfSeverity severity) noexcept;

struct SbfFinding {
  SbfSeverity severity;
  SbfCheck check;
  std::uint64_t offset;  // where in the file it was found
  std::string text;      // one line, no newline
};

struct SbfInspection {
  std::uint64_t fileSize = 0;
  // False for a file that is not an SBF file: its one finding says why, and nothing
  // else of it is read.
  bool isSbf = true;
  std::vector<SbfHeaderText> headerTexts;
  std::optional<std::uint8_t> headerFlag;  // the byte at 718, when the file reaches it
  std::uint8_t count = 0;                  // the byte at 768: what readers take
  std::uint8_t countHigh = 0;              // the byte at 769: ignored by readers
  std::vector<SbfDescriptorInfo> descriptors;
  std::vector<SbfBlockInfo> blocks;
  std::uint64_t endOfBlocks = 0;  // the byte behind the last block's trailer, as its header claims
  std::vector<SbfFinding> findings;

  std::size_t Count(SbfSeverity severity) const noexcept;
  // True when no check failed; warnings alone leave a file sound.
  bool Sound() const noexcept { return Count(SbfSeverity::Error) == 0; }
};

// Reads the file once and reports on it. Throws platform::IoError when the file cannot
// be opened or read; damage of any kind is reported, never thrown. Progress reports the
// share of the file read so far.
SbfInspection InspectSBF(const std::filesystem::path& path, const ProgressFn& progress = {});

}  // namespace corvane::sbf
