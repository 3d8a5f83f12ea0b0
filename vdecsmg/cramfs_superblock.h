#pragma once
// The 76-byte superblock of a little-endian CRAMFS file system, every field of it,
// for the tools that list and write whole images (extraction reads only two fields).
//
//   offset  size
//     0      4   magic 0x28CD3D45
//     4      4   size: bytes of the file system, padding included
//     8      4   flags (kFlag...)
//    12      4   future: 0
//    16     16   signature "Compressed ROMFS"
//    32      4   fsid crc: CRC-32 of the size bytes, this field taken as 0
//    36      4   fsid edition
//    40      4   fsid blocks: pages stored
//    44      4   fsid files: entries, the root included
//    48     16   volume name, NUL-padded
//    64     12   the root entry's three words

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "vdecsmg/cramfs_records.h"

namespace corvane::vdecsmg {

inline constexpr std::uint32_t kCramfsMagic = 0x28CD3D45u;
inline constexpr std::size_t kSizeOffset = 4;
inline constexpr std::size_t kFlagsOffset = 8;
inline constexpr std::size_t kFutureOffset = 12;
inline constexpr std::size_t kSignatureOffset = 16;
inline constexpr std::size_t kCrcOffset = 32;
inline constexpr std::size_t kEditionOffset = 36;
inline constexpr std::size_t kBlocksOffset = 40;
inline constexpr std::size_t kNameOffset = 48;
inline constexpr std::size_t kSignatureSize = 16;
inline constexpr std::size_t kVolumeNameSize = 16;
inline constexpr char kCramfsSignature[kSignatureSize + 1] = "Compressed ROMFS";

static_assert(kSignatureOffset + kSignatureSize == kCrcOffset);
static_assert(kBlocksOffset + sizeof(std::uint32_t) == kFileCountOffset);
static_assert(kNameOffset + kVolumeNameSize == kRootEntryOffset);

// The fsid holds a CRC, an edition and the block and file counts.
inline constexpr std::uint32_t kFlagFsidVersion2 = 0x1;
// Every folder's entries are sorted by name.
inline constexpr std::uint32_t kFlagSortedDirs = 0x2;

// The three words of an entry, at p (kEntryWordsSize bytes).
inline void StoreEntryWords(std::uint8_t* p, const TFSEntry& e) noexcept {
  StoreLittle32(p, e.ModeUid);
  StoreLittle32(p + 4, e.SizeGid);
  StoreLittle32(p + 8, e.NameLenOffset);
}

struct CramfsSuperblock {
  std::uint32_t Magic = kCramfsMagic;
  std::uint32_t Size = 0;
  std::uint32_t Flags = 0;
  std::uint32_t Future = 0;
  std::array<std::uint8_t, kSignatureSize> Signature{};
  std::uint32_t Crc = 0;
  std::uint32_t Edition = 0;
  std::uint32_t Blocks = 0;
  std::uint32_t Files = 0;
  std::array<std::uint8_t, kVolumeNameSize> Name{};
  TFSEntry Root;  // words only; its Name stays empty

  static CramfsSuperblock FromBytes(const std::uint8_t* p) {
    CramfsSuperblock s;
    s.Magic = LoadLittle32(p);
    s.Size = LoadLittle32(p + kSizeOffset);
    s.Flags = LoadLittle32(p + kFlagsOffset);
    s.Future = LoadLittle32(p + kFutureOffset);
    std::memcpy(s.Signature.data(), p + kSignatureOffset, kSignatureSize);
    s.Crc = LoadLittle32(p + kCrcOffset);
    s.Edition = LoadLittle32(p + kEditionOffset);
    s.Blocks = LoadLittle32(p + kBlocksOffset);
    s.Files = LoadLittle32(p + kFileCountOffset);
    std::memcpy(s.Name.data(), p + kNameOffset, kVolumeNameSize);
    s.Root = TFSEntry::FromBytes(p + kRootEntryOffset);
    return s;
  }

  // kSuperblockSize bytes at p.
  void ToBytes(std::uint8_t* p) const {
    StoreLittle32(p, Magic);
    StoreLittle32(p + kSizeOffset, Size);
    StoreLittle32(p + kFlagsOffset, Flags);
    StoreLittle32(p + kFutureOffset, Future);
    std::memcpy(p + kSignatureOffset, Signature.data(), kSignatureSize);
    StoreLittle32(p + kCrcOffset, Crc);
    StoreLittle32(p + kEditionOffset, Edition);
    StoreLittle32(p + kBlocksOffset, Blocks);
    StoreLittle32(p + kFileCountOffset, Files);
    std::memcpy(p + kNameOffset, Name.data(), kVolumeNameSize);
    StoreEntryWords(p + kRootEntryOffset, Root);
  }

  // The volume name up to its first NUL byte.
  std::string VolumeName() const {
    const auto* text = reinterpret_cast<const char*>(Name.data());
    const void* nul = std::memchr(text, 0, kVolumeNameSize);
    return std::string(text, nul != nullptr ? static_cast<const char*>(nul) - text : kVolumeNameSize);
  }
  bool HasCrc() const noexcept { return (Flags & kFlagFsidVersion2) != 0; }
};

// Reads the kSuperblockSize bytes of the superblock of `image` (open as `file`) into
// `bytes`, at its start or, where the first word says so, behind the 4096-byte prefix;
// returns the offset the file system starts at. An image that ends before them is a
// CramfsError naming it.
std::uint64_t ReadSuperblockBytes(platform::File& file, const std::filesystem::path& image, std::uint8_t* bytes);

}  // namespace corvane::vdecsmg
