#pragma once
// The parts of a little-endian CRAMFS file system that extraction reads.
//
//   offset  0   76 bytes  superblock
//           44   4 bytes    number of files (every entry, the root included)
//           64  12 bytes    the root entry, laid out as a TFSEntry's three words
//
// A directory's data is its entry list: 12 bytes of words per entry, then the
// name padded with NUL bytes to a multiple of 4. A file's data is a table of one
// 32-bit end pointer per 4096-byte page, then each page as one zlib stream.
// Offsets count from the start of the file system; every word is little-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace corvane::vdecsmg {

inline constexpr std::size_t kSuperblockSize = 76;
inline constexpr std::size_t kFileCountOffset = 44;
inline constexpr std::size_t kRootEntryOffset = 64;
inline constexpr std::size_t kEntryWordsSize = 12;
inline constexpr std::size_t kMaxNameStorage = 63 * 4;
inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kPointerSize = 4;
// A page of 4096 bytes needs only a few bytes over 4096 stored, even incompressible;
// longer stored bytes are damaged data (a page spread over megabytes of empty deflate
// blocks would otherwise cost a pass over all of them for every entry that points at it).
inline constexpr std::size_t kMaxStoredPage = 2 * kPageSize;

// A file system behind a 4096-byte prefix announces itself by this first word.
inline constexpr std::uint32_t kPrefixMarker = 0xFFFFFFFFu;
inline constexpr std::uint64_t kPrefixedBase = 4096;

static_assert(kRootEntryOffset + kEntryWordsSize == kSuperblockSize);
static_assert(kEntryWordsSize == 3 * sizeof(std::uint32_t));
static_assert(kFileCountOffset + sizeof(std::uint32_t) <= kRootEntryOffset);

inline constexpr unsigned kTypeDirectory = 4;
inline constexpr unsigned kTypeRegular = 8;
inline constexpr unsigned kTypeSymlink = 10;

inline std::uint32_t LoadLittle32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void StoreLittle32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// One entry (inode) of the file system with its name.
struct TFSEntry {
  std::uint32_t ModeUid = 0;        // bits 0..15 mode (12..15 the file type), 16..31 uid
  std::uint32_t SizeGid = 0;        // bits 0..23 size, 24..31 gid
  std::uint32_t NameLenOffset = 0;  // bits 0..5 name length / 4, 6..31 data offset / 4
  std::string Name;                 // bytes exactly as stored, no code-page conversion

  // The three words at p (kEntryWordsSize bytes); Name is left empty.
  static TFSEntry FromBytes(const std::uint8_t* p) {
    TFSEntry e;
    e.ModeUid = LoadLittle32(p);
    e.SizeGid = LoadLittle32(p + 4);
    e.NameLenOffset = LoadLittle32(p + 8);
    return e;
  }

  unsigned FileType() const noexcept { return (ModeUid & 0xFFFFu) >> 12; }
  // The read, write and execute bits for owner, group and others; never setuid, setgid or sticky.
  unsigned Permissions() const noexcept { return ModeUid & 0777u; }
  // Bytes of entry list for a directory, of content for a file, the device number for a device.
  std::uint32_t Size() const noexcept { return SizeGid & 0xFFFFFFu; }
  std::uint64_t DataOffset() const noexcept { return static_cast<std::uint64_t>(NameLenOffset >> 6) * 4; }
  std::size_t NameLength() const noexcept { return (NameLenOffset & 0x3Fu) * 4; }
  std::size_t PageCount() const noexcept { return (Size() + kPageSize - 1) / kPageSize; }
};

// The entry at the start of `bytes` (its entry list from there on), named up to the
// first NUL byte of its name's storage. Returns the bytes it takes up, or 0 when
// `bytes` ends before its words or its name do.
inline std::size_t ReadListedEntry(std::span<const std::uint8_t> bytes, TFSEntry& entry) {
  if (bytes.size() < kEntryWordsSize) return 0;
  entry = TFSEntry::FromBytes(bytes.data());
  const std::size_t storage = entry.NameLength();
  if (bytes.size() < kEntryWordsSize + storage) return 0;
  const auto* name = reinterpret_cast<const char*>(bytes.data() + kEntryWordsSize);
  const void* nul = std::memchr(name, 0, storage);
  entry.Name.assign(name, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : storage);
  return kEntryWordsSize + storage;
}

// Names that would leave the folder they are listed in, or name no new entry in it.
inline bool IsSafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace corvane::vdecsmg
