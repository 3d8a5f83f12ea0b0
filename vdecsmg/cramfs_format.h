#pragma once
// The CRAMFS format, whole: what extraction, the listing and the writer read and write.
// Every multi-byte value is little-endian; offsets count from the start of the file system.
//
//   offset 0   the 76-byte superblock (CramfsSuperblock), its last 12 bytes the root entry
//   then       every directory's entry list, then the data of every file and link
//
// An entry (inode) is three 32-bit words (EntryWords):
//   ModeUid        bits 0..15 mode (12..15 the file type, kType...), 16..31 owner (uid)
//   SizeGid        bits 0..23 size, 24..31 group (gid)
//   NameLenOffset  bits 0..5 name storage in units of 4, 6..31 data offset in units of 4
// The size is a directory's bytes of entry list, a file's or link's bytes of content,
// a device's number; FIFOs and sockets have no data.
//
// A directory's data is its entry list: for each entry its words, then its name padded
// with NUL bytes to a multiple of 4 (at most 252 bytes), the next entry right behind.
// A file's or link's data is a table of one 32-bit end pointer per 4096-byte page, then
// the pages, each one zlib stream (RFC 1950): page 0 starts right behind the table,
// page k > 0 where pointer k - 1 ends it. The writer pads the file system to whole pages.
// Each page holds its share of the file: 4096 bytes, the last one what is left; a page
// that inflates to less is read with zeros behind, as the Linux kernel reads it.
//
// A file system may stand behind a 4096-byte prefix whose first word is FFFFFFFF.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/byte_order.h"

namespace corvane::vdecsmg {

inline constexpr std::uint32_t kCramfsMagic = 0x28CD3D45u;
// The magic number as a little-endian reading finds it in a big-endian file system.
inline constexpr std::uint32_t kCramfsMagicSwapped = platform::SwapBytes32(kCramfsMagic);
inline constexpr std::size_t kSignatureSize = 16;
inline constexpr char kCramfsSignature[kSignatureSize + 1] = "Compressed ROMFS";
inline constexpr std::size_t kVolumeNameSize = 16;

// Superblock flags, as the Linux kernel defines them. The fsid holds a CRC, an edition
// and the block and file counts (and Size is the file system's length):
inline constexpr std::uint32_t kFlagFsidVersion2 = 0x1;
// every folder's entries are sorted by name:
inline constexpr std::uint32_t kFlagSortedDirs = 0x2;
// pages of zeros may be stored in 0 bytes (its pointer equal to the one before); the Linux
// kernel reads such a page as zeros with or without the flag, and so does corvane:
inline constexpr std::uint32_t kFlagHoles = 0x100;
// the signature is not to be looked at:
inline constexpr std::uint32_t kFlagWrongSignature = 0x200;
// the root's entry list may lie anywhere, not only right behind the superblock:
inline constexpr std::uint32_t kFlagShiftedRootOffset = 0x400;
// block pointers carry flags in their top two bits (pages stored uncompressed, pointers
// that start a page instead of ending the one before):
inline constexpr std::uint32_t kFlagExtBlockPointers = 0x800;

struct SuperblockFlag {
  std::uint32_t bit;
  const char* name;
  bool read;  // whether corvane reads the layout it asks for
};
inline constexpr SuperblockFlag kSuperblockFlags[] = {
    {kFlagFsidVersion2, "version 2", true},
    {kFlagSortedDirs, "sorted directories", true},
    {kFlagHoles, "holes", true},
    {kFlagWrongSignature, "wrong signature", true},
    {kFlagShiftedRootOffset, "shifted root offset", true},
    {kFlagExtBlockPointers, "extended block pointers", false},
};

// File types: bits 12..15 of the mode. Any other value is an entry the format does not define.
inline constexpr unsigned kTypeFifo = 1;
inline constexpr unsigned kTypeCharDevice = 2;
inline constexpr unsigned kTypeDirectory = 4;
inline constexpr unsigned kTypeBlockDevice = 6;
inline constexpr unsigned kTypeRegular = 8;
inline constexpr unsigned kTypeSymlink = 10;
inline constexpr unsigned kTypeSocket = 12;

// The type of a mode (bits 12..15), and the mode bits of a type.
constexpr unsigned TypeOfMode(std::uint32_t mode) noexcept { return (mode >> 12) & 0xFu; }
constexpr std::uint32_t ModeOfType(unsigned type) noexcept { return static_cast<std::uint32_t>(type) << 12; }

// "directory", "file", "link", "fifo", "char", "block", "socket", or "unknown".
constexpr const char* EntryTypeName(unsigned type) noexcept {
  switch (type) {
    case kTypeDirectory: return "directory";
    case kTypeRegular: return "file";
    case kTypeSymlink: return "link";
    case kTypeFifo: return "fifo";
    case kTypeCharDevice: return "char";
    case kTypeBlockDevice: return "block";
    case kTypeSocket: return "socket";
    default: return "unknown";
  }
}

// A device's number, as mkfs.cramfs stores it in the size field: the number the host
// gave the device, cut to 24 bits. Split the way Linux splits a 32-bit number: the major
// number in bits 8..19, the minor number in bits 0..7 and, above 255, 20..31.
struct DeviceNumber {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;

  bool operator==(const DeviceNumber&) const = default;
};

constexpr DeviceNumber DecodeDevice(std::uint32_t size) noexcept {
  return {(size >> 8) & 0xFFFu, (size & 0xFFu) | ((size >> 12) & ~0xFFu)};
}

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kPointerSize = 4;
// A page of 4096 bytes needs only a few bytes over 4096 stored, even incompressible;
// longer stored bytes are damaged data (a page spread over megabytes of empty deflate
// blocks would otherwise cost a pass over all of them for every entry that points at it).
inline constexpr std::size_t kMaxStoredPage = 2 * kPageSize;

// What the fields hold at most.
inline constexpr std::uint32_t kMaxSize = 0xFFFFFFu;                    // 24 bits of size
inline constexpr std::uint32_t kMaxUid = 0xFFFFu;                       // 16 bits of owner
inline constexpr std::uint32_t kMaxGid = 0xFFu;                         // 8 bits of group
inline constexpr std::size_t kMaxNameLength = 63 * 4;                   // 6 bits of name storage, in 4s
inline constexpr std::uint64_t kMaxImageSize = std::uint64_t{1} << 28;  // 26 bits of data offset, in 4s

// A file system behind a 4096-byte prefix announces itself by this first word.
inline constexpr std::uint32_t kPrefixMarker = 0xFFFFFFFFu;
inline constexpr std::uint64_t kPrefixedBase = 4096;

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

// The three words of an entry, in host order; FromBytes and ToBytes convert.
struct EntryWords {
  std::uint32_t ModeUid = 0;
  std::uint32_t SizeGid = 0;
  std::uint32_t NameLenOffset = 0;

  static EntryWords FromBytes(const std::uint8_t* p) noexcept {
    return {LoadLittle32(p), LoadLittle32(p + 4), LoadLittle32(p + 8)};
  }
  void ToBytes(std::uint8_t* p) const noexcept {
    StoreLittle32(p, ModeUid);
    StoreLittle32(p + 4, SizeGid);
    StoreLittle32(p + 8, NameLenOffset);
  }
  // The words of an entry; owner, group and size keep the low bits that fit, nameStorage
  // (a multiple of 4) and dataOffset (of 4-byte units) are taken as they are.
  static EntryWords Make(std::uint32_t mode, std::uint32_t uid, std::uint32_t gid, std::uint32_t size,
                         std::size_t nameStorage, std::uint64_t dataOffset) noexcept {
    return {(mode & 0xFFFFu) | (uid & kMaxUid) << 16, (size & kMaxSize) | (gid & kMaxGid) << 24,
            static_cast<std::uint32_t>(nameStorage / 4) | static_cast<std::uint32_t>(dataOffset / 4) << 6};
  }

  // Type and permission bits as stored, setuid, setgid and sticky included.
  unsigned Mode() const noexcept { return ModeUid & 0xFFFFu; }
  unsigned FileType() const noexcept { return Mode() >> 12; }
  // The read, write and execute bits for owner, group and others; never setuid, setgid or sticky.
  unsigned Permissions() const noexcept { return ModeUid & 0777u; }
  std::uint32_t Uid() const noexcept { return ModeUid >> 16; }
  std::uint32_t Gid() const noexcept { return SizeGid >> 24; }
  // Bytes of entry list for a directory, of content for a file, the device number for a device.
  std::uint32_t Size() const noexcept { return SizeGid & kMaxSize; }
  std::uint64_t DataOffset() const noexcept { return static_cast<std::uint64_t>(NameLenOffset >> 6) * 4; }
  // Bytes of name storage behind the words in an entry list.
  std::size_t NameLength() const noexcept { return (NameLenOffset & 0x3Fu) * 4; }
  std::size_t PageCount() const noexcept { return (Size() + kPageSize - 1) / kPageSize; }
};
static_assert(sizeof(EntryWords) == 12);
static_assert(offsetof(EntryWords, SizeGid) == 4);
static_assert(offsetof(EntryWords, NameLenOffset) == 8);
static_assert(std::is_trivially_copyable_v<EntryWords>);

inline constexpr std::size_t kEntryWordsSize = sizeof(EntryWords);

// Bytes an entry named with nameLength bytes takes in an entry list.
constexpr std::size_t ListedEntrySize(std::size_t nameLength) noexcept {
  return kEntryWordsSize + (nameLength + 3) / 4 * 4;
}

// One entry of the file system with its name.
struct TFSEntry : EntryWords {
  std::string Name;  // bytes exactly as stored, no code-page conversion
};

struct CramfsSuperblock {
  std::uint32_t Magic = kCramfsMagic;
  std::uint32_t Size = 0;   // bytes of the file system, padding included
  std::uint32_t Flags = 0;  // kFlag...
  std::uint32_t Future = 0;
  std::array<std::uint8_t, kSignatureSize> Signature{};
  // The fsid:
  std::uint32_t Crc = 0;  // CRC-32 of the Size bytes with this field taken as 0
  std::uint32_t Edition = 0;
  std::uint32_t Blocks = 0;                          // pages stored
  std::uint32_t Files = 0;                           // entries, the root included
  std::array<std::uint8_t, kVolumeNameSize> Name{};  // NUL-padded
  EntryWords Root;

  static CramfsSuperblock FromBytes(const std::uint8_t* p) noexcept;
  // sizeof(CramfsSuperblock) bytes at p.
  void ToBytes(std::uint8_t* p) const noexcept;

  // The volume name up to its first NUL byte.
  std::string VolumeName() const {
    const auto* text = reinterpret_cast<const char*>(Name.data());
    const void* nul = std::memchr(text, 0, kVolumeNameSize);
    return std::string(text, nul != nullptr ? static_cast<const char*>(nul) - text : kVolumeNameSize);
  }
  bool HasCrc() const noexcept { return (Flags & kFlagFsidVersion2) != 0; }
  // Whether Size gives the length of the file system (older images leave it unset).
  bool HasSize() const noexcept { return (Flags & kFlagFsidVersion2) != 0; }
  bool HasHoles() const noexcept { return (Flags & kFlagHoles) != 0; }
};
static_assert(sizeof(CramfsSuperblock) == 76);
static_assert(offsetof(CramfsSuperblock, Size) == 4);
static_assert(offsetof(CramfsSuperblock, Flags) == 8);
static_assert(offsetof(CramfsSuperblock, Future) == 12);
static_assert(offsetof(CramfsSuperblock, Signature) == 16);
static_assert(offsetof(CramfsSuperblock, Crc) == 32);
static_assert(offsetof(CramfsSuperblock, Edition) == 36);
static_assert(offsetof(CramfsSuperblock, Blocks) == 40);
static_assert(offsetof(CramfsSuperblock, Files) == 44);
static_assert(offsetof(CramfsSuperblock, Name) == 48);
static_assert(offsetof(CramfsSuperblock, Root) == 64);

inline constexpr std::size_t kSuperblockSize = sizeof(CramfsSuperblock);
inline constexpr std::size_t kCrcOffset = offsetof(CramfsSuperblock, Crc);

inline CramfsSuperblock CramfsSuperblock::FromBytes(const std::uint8_t* p) noexcept {
  using S = CramfsSuperblock;
  S s;
  s.Magic = LoadLittle32(p + offsetof(S, Magic));
  s.Size = LoadLittle32(p + offsetof(S, Size));
  s.Flags = LoadLittle32(p + offsetof(S, Flags));
  s.Future = LoadLittle32(p + offsetof(S, Future));
  std::memcpy(s.Signature.data(), p + offsetof(S, Signature), kSignatureSize);
  s.Crc = LoadLittle32(p + offsetof(S, Crc));
  s.Edition = LoadLittle32(p + offsetof(S, Edition));
  s.Blocks = LoadLittle32(p + offsetof(S, Blocks));
  s.Files = LoadLittle32(p + offsetof(S, Files));
  std::memcpy(s.Name.data(), p + offsetof(S, Name), kVolumeNameSize);
  s.Root = EntryWords::FromBytes(p + offsetof(S, Root));
  return s;
}

inline void CramfsSuperblock::ToBytes(std::uint8_t* p) const noexcept {
  using S = CramfsSuperblock;
  StoreLittle32(p + offsetof(S, Magic), Magic);
  StoreLittle32(p + offsetof(S, Size), Size);
  StoreLittle32(p + offsetof(S, Flags), Flags);
  StoreLittle32(p + offsetof(S, Future), Future);
  std::memcpy(p + offsetof(S, Signature), Signature.data(), kSignatureSize);
  StoreLittle32(p + offsetof(S, Crc), Crc);
  StoreLittle32(p + offsetof(S, Edition), Edition);
  StoreLittle32(p + offsetof(S, Blocks), Blocks);
  StoreLittle32(p + offsetof(S, Files), Files);
  std::memcpy(p + offsetof(S, Name), Name.data(), kVolumeNameSize);
  Root.ToBytes(p + offsetof(S, Root));
}

}  // namespace corvane::vdecsmg
