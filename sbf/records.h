#pragma once
// The byte layout of an SBF file.
//
//   offset 0          768 bytes   header area (texts written by the assembler)
//   offset 768          2 bytes   descriptor count, little-endian (readers use the low byte only)
//   offset 770     32 x N bytes   descriptor table
//   then                          the blocks, as block_plan.h lays them out
//
// A block is a 17-byte header, BlockLength image bytes and a 12-byte trailer.
// Block fields are big-endian; every other multi-byte value is little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/byte_order.h"

namespace corvane::sbf {

using platform::SwapBytes32;
using platform::UBig32;
using platform::ULittle16;
using platform::ULittle32;

inline constexpr std::size_t kHeaderAreaSize = 768;
inline constexpr std::size_t kCountOffset = 768;
inline constexpr std::size_t kDescriptorTableOffset = 770;
inline constexpr std::size_t kIOBufferSize = 1048576;
// Code group 0 owns no block of its own and is loaded whole: its image holds at most 1 MiB.
inline constexpr std::uint32_t kMaxCodeGroup0Size = 1048576;

// Header area texts and where the assembler puts them.
inline constexpr std::size_t kProductTextOffset = 0;      // "Multi-Interface"
inline constexpr std::size_t kVersionTextOffset = 256;    // "3.50"
inline constexpr std::size_t kFormatTextOffset = 288;     // "2.00"
inline constexpr std::size_t kDateTextOffset = 320;       // SBFDateText, at most 30 characters
inline constexpr std::size_t kSuperFileTextOffset = 448;  // "Multi-Interface Super File CSF"
inline constexpr std::size_t kHeaderFlagOffset = 718;     // one byte of value 2

inline constexpr std::uint8_t kRdlCGNumber = 255;  // CGNumber of an RDL entry
inline constexpr std::uint8_t kNoRdlNumber = 255;  // RDLNumber of a code-group entry

struct TCGDescriptor {
  std::uint8_t Tag;        // 0 in descriptors built here
  std::uint8_t CGNumber;   // 255 marks an RDL entry
  std::uint8_t RDLNumber;  // 255 in a code-group entry
  std::uint8_t Class;      // 35 or 37 in descriptors built here
  ULittle32 StartAddr;     // load address of the image's first byte
  ULittle32 EndAddr;       // load address of its last byte (inclusive)
  std::array<std::uint8_t, 16> ImageHeader;
  ULittle16 Checksum;  // low 16 bits of the image file's byte sum
  ULittle16 Mode;

  static TCGDescriptor FromBytes(const std::uint8_t* p) noexcept {
    TCGDescriptor d;
    std::memcpy(&d, p, sizeof d);
    return d;
  }
  void ToBytes(std::uint8_t* p) const noexcept { std::memcpy(p, this, sizeof *this); }

  bool IsRdlEntry() const noexcept { return CGNumber == kRdlCGNumber; }
  // EndAddr - StartAddr + 1, modulo 2^32: the number of image bytes the descriptor claims.
  std::uint32_t ImageSize() const noexcept { return EndAddr - StartAddr + 1u; }

  bool operator==(const TCGDescriptor&) const = default;
};
static_assert(sizeof(TCGDescriptor) == 32);
static_assert(std::is_trivially_copyable_v<TCGDescriptor>);
static_assert(offsetof(TCGDescriptor, StartAddr) == 4);
static_assert(offsetof(TCGDescriptor, EndAddr) == 8);
static_assert(offsetof(TCGDescriptor, ImageHeader) == 12);
static_assert(offsetof(TCGDescriptor, Checksum) == 28);
static_assert(offsetof(TCGDescriptor, Mode) == 30);

// The count byte holds at most 255; a table of 256 would read as none.
inline constexpr std::size_t kMaxDescriptorCount = 255;

// Where descriptor i lies; for i = N, where the first block lies behind a table of N.
inline constexpr std::uint64_t DescriptorOffset(std::size_t i) noexcept {
  return kDescriptorTableOffset + sizeof(TCGDescriptor) * std::uint64_t{i};
}

inline constexpr std::array<std::uint8_t, 9> BlockHeaderPrefix = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01};
inline constexpr std::array<std::uint8_t, 8> BlockTrailerSuffix = {0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03};

struct TBlockHeader {
  std::array<std::uint8_t, 9> Prefix;
  UBig32 BlockLength;   // image bytes between this header and the trailer
  UBig32 BlockAddress;  // load address of the block's first image byte

  static TBlockHeader Make(std::uint32_t length, std::uint32_t address) noexcept {
    TBlockHeader h{BlockHeaderPrefix, length, address};
    return h;
  }
  static TBlockHeader FromBytes(const std::uint8_t* p) noexcept {
    TBlockHeader h;
    std::memcpy(&h, p, sizeof h);
    return h;
  }
  // The block sum starts at 3 plus the bytes of the length and address fields.
  std::uint64_t SumSeed() const noexcept { return 3u + BlockLength.ByteSum() + BlockAddress.ByteSum(); }
};
static_assert(sizeof(TBlockHeader) == 17);
static_assert(offsetof(TBlockHeader, BlockLength) == 9);
static_assert(offsetof(TBlockHeader, BlockAddress) == 13);

struct TBlockTrailer {
  UBig32 BlockSum;  // low 32 bits of the block sum
  std::array<std::uint8_t, 8> Suffix;

  static TBlockTrailer Make(std::uint64_t blockSum) noexcept {
    TBlockTrailer t{static_cast<std::uint32_t>(blockSum), BlockTrailerSuffix};
    return t;
  }
  static TBlockTrailer FromBytes(const std::uint8_t* p) noexcept {
    TBlockTrailer t;
    std::memcpy(&t, p, sizeof t);
    return t;
  }
};
static_assert(sizeof(TBlockTrailer) == 12);

}  // namespace corvane::sbf
