#pragma once
// Reads what a CRAMFS image holds without writing anything: the superblock, every entry
// as a tree of names (each entry names the folder it lies in), and whether the CRC holds.
// Used to list an image, to compare two and to pack a folder back in the likeness of its
// image. Memory is a few dozen bytes per entry and its name, whatever the depth: a path is
// made only where one is shown, and a link's target is read again where it is needed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::vdecsmg {

struct ListedEntry {
  TFSEntry entry;              // its words; entry.Name is its own name (empty for the root)
  std::uint32_t parent = 0;    // the folder it lies in, by its place in the listing's entries; the root's is 0
  bool listDamaged = false;    // a folder whose entry list could not be read whole (or at all)
  std::uint64_t position = 0;  // of its words in the file
};

// The kinds of problem an image can have; CheckName gives each the stable name that
// messages and JSON show.
enum class CramfsCheck {
  SuperblockSize,     // the superblock gives fewer bytes than it takes itself
  CutShort,           // the file ends before the size the superblock gives
  ChangedWhileRead,   // the file shrank while its CRC was computed
  Crc,                // the CRC does not match
  InvalidName,        // an entry's name the tree cannot hold
  EntryListOverlap,   // entry lists that share bytes
  EntryListPastEnd,   // an entry list that starts past the end of the file
  EntryListCutShort,  // an entry list that breaks off
  PathTooLong,        // a path longer than the host takes
  DamagedLink,        // a link whose target cannot be read whole
  DamagedPage,        // in a comparison: a file's page that cannot be read whole
  NotCramfs,          // in a comparison: an image that is not read as a CRAMFS file system
};
std::string_view CheckName(CramfsCheck check);

// A problem of an image: its kind, where in the file it lies (none when it has no one
// place, as for a count of problems left out) and one line of text.
struct ListingProblem {
  CramfsCheck check;
  std::optional<std::uint64_t> offset;
  std::string text;  // names escaped

  bool operator==(const ListingProblem&) const = default;
};

struct CramfsListing {
  std::uint64_t base = 0;      // where the file system starts in the file: 0, or 4096 behind a prefix
  std::uint64_t fileSize = 0;  // bytes in the file; for an image inside a file, where it ends
  CramfsSuperblock superblock;
  std::optional<std::uint32_t> computedCrc;  // when the superblock has a CRC and the file holds all it covers
  std::vector<ListedEntry> entries;          // the root, then each folder's entries as stored, subtrees in place
  std::vector<ListingProblem> problems;      // empty for a sound image

  bool CrcMatches() const noexcept { return computedCrc && *computedCrc == superblock.Crc; }
  std::vector<std::string> ProblemTexts() const;
  // The names from the root to entries[index] joined by "/"; empty for the root.
  std::string PathOf(std::size_t index) const;
};

// Paths of the entries of a listing, one after another: each is made from the one before
// where they share folders, so that entries visited folder by folder (as entries are, or in
// any order that visits a folder before what it holds) cost their names, not their depth.
class PathMaker {
 public:
  explicit PathMaker(const CramfsListing& listing) : listing_(listing) {}
  // Valid until the next call.
  const std::string& PathOf(std::size_t index);

 private:
  const CramfsListing& listing_;
  std::string path_;
  std::vector<std::pair<std::size_t, std::size_t>> folders_;  // the folders path_ runs through, with their lengths
};

// Each folder's entries of a listing, sorted by name (bytes compared unsigned; twins in
// the order listed).
class ListedFolders {
 public:
  explicit ListedFolders(const CramfsListing& listing);
  std::span<const std::uint32_t> Children(std::size_t folder) const noexcept;
  // The first entry named name in the folder, or none.
  std::optional<std::uint32_t> Find(std::size_t folder, std::string_view name) const;

 private:
  const CramfsListing& listing_;
  std::vector<std::uint32_t> start_;  // per entry: where its entries begin in sorted_; one more at the end
  std::vector<std::uint32_t> sorted_;
};

// The targets of a listing's symbolic links, read from the image again: the listing keeps
// none, as each may be a page long. The first page of a link's data is all of any target
// a system can use.
class LinkTargetReader {
 public:
  LinkTargetReader(platform::File& file, const CramfsListing& listing);
  ~LinkTargetReader();
  LinkTargetReader(const LinkTargetReader&) = delete;
  LinkTargetReader& operator=(const LinkTargetReader&) = delete;

  struct Target {
    std::string text;  // as much of the first page as can be read
    std::string
        damage;  // why it is not the whole target its size says ("the link's data lies past ..."); empty when whole
  };
  Target Read(const EntryWords& link);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Throws platform::IoError when the file cannot be read, NoCramfsError when it holds no
// little-endian CRAMFS superblock at 0 (or at 4096 behind a prefix whose first word is
// FFFFFFFF, as extraction takes it) or one with flags corvane does not read (OpenCramfs
// says which). Everything else that is wrong with the image,
// a CRC that does not match included, is reported in problems.
CramfsListing ListCramfsImage(const std::filesystem::path& image);

// The same for the image that lies at `start` in the open file and ends at `end` (a code
// group inside an SBF file); `name` stands for it in messages. Nothing past `end` is read;
// every offset counts from the start of the file.
CramfsListing ListCramfsImage(platform::File& file, std::uint64_t start, std::uint64_t end,
                              const std::filesystem::path& name);

// An entry's path from the image's root ("dir/name") as messages show it: "/dir/name",
// escaped.
std::string EscapedEntryPath(const std::string& path);

}  // namespace corvane::vdecsmg
