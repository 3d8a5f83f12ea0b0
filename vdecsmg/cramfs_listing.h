#pragma once
// Reads what a CRAMFS image holds without writing anything: the superblock, every
// entry with its path, the target of every symbolic link, and whether the CRC holds.
// Used to list an image and to pack a folder back in the likeness of its image.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::vdecsmg {

struct ListedEntry {
  std::string Path;            // names from the root joined by "/"; empty for the root itself
  TFSEntry Entry;              // its words; Entry.Name is its own name (empty for the root)
  std::string Target;          // a symbolic link's target, at most one page of it
  std::uint64_t Position = 0;  // of its words in the file
};

// A problem of an image: the stable name of its kind, where in the file it lies (none when
// it has no one place, as for a count of problems left out) and one line of text.
struct ListingProblem {
  std::string Check;
  std::optional<std::uint64_t> Offset;
  std::string Text;  // names escaped

  bool operator==(const ListingProblem&) const = default;
};

struct CramfsListing {
  std::uint64_t Base = 0;      // where the file system starts in the file: 0, or 4096 behind a prefix
  std::uint64_t FileSize = 0;  // bytes in the file; for an image inside a file, where it ends
  CramfsSuperblock Superblock;
  std::optional<std::uint32_t> ComputedCrc;  // when the superblock has a CRC and the file holds all it covers
  std::vector<ListedEntry> Entries;          // the root, then each folder's entries as stored, subtrees in place
  std::vector<ListingProblem> Problems;      // empty for a sound image

  bool CrcMatches() const noexcept { return ComputedCrc && *ComputedCrc == Superblock.Crc; }
  std::vector<std::string> ProblemTexts() const;
};

// Throws platform::IoError when the file cannot be read, NoCramfsError when it holds no
// little-endian CRAMFS superblock at 0 (or at 4096 behind a prefix whose first word is
// FFFFFFFF, as extraction takes it) or one with flags corvane does not read (OpenCramfs
// says which). Everything else that is wrong with the image,
// a CRC that does not match included, is reported in Problems.
CramfsListing ListCramfsImage(const std::filesystem::path& image);

// The same for the image that lies at `start` in the open file and ends at `end` (a code
// group inside an SBF file); `name` stands for it in messages. Nothing past `end` is read;
// every offset counts from the start of the file.
CramfsListing ListCramfsImage(platform::File& file, std::uint64_t start, std::uint64_t end,
                              const std::filesystem::path& name);

}  // namespace corvane::vdecsmg
