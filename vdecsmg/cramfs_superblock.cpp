/*
 * Decides whether a little-endian CRAMFS file system can be read from an image, and words the
 * reason when it cannot. OpenCramfs finds the base, reads the superblock and records the first
 * failed check as a CramfsRefusal with its kind, offset and flag bits. The yes-or-no test and the
 * throwing check both open the image and go through it. The text functions work from a refusal and
 * a name alone, so they need no open file.
 */
#include "vdecsmg/cramfs_superblock.h"

#include <algorithm>
#include <string>

#include "platform/escape.h"
#include "platform/hex_text.h"
#include "platform/path_text.h"

namespace corvane::vdecsmg {
namespace {

// Up to n bytes of the image at `at` (from the start of the file), none past its end.
std::size_t ReadInImage(platform::File& file, std::uint64_t at, std::uint64_t end, std::uint8_t* out, std::size_t n) {
  // Without this return, end - at would wrap to a huge count. The minimum is taken in 64 bits
  // before narrowing: with 10 bytes left and n = 76, it asks for 10.
  if (at >= end) return 0;
  return file.ReadAt(at, out, static_cast<std::size_t>(std::min<std::uint64_t>(n, end - at)));
}

bool Prefixed(platform::File& file, std::uint64_t start, std::uint64_t end) {
  std::uint8_t first[sizeof(std::uint32_t)];
  // The count is tested first, so an image shorter than four bytes counts as unprefixed and
  // unfilled bytes are never compared.
  return ReadInImage(file, start, end, first, sizeof first) == sizeof first && LoadLittle32(first) == kPrefixMarker;
}

// The flags refusal of a superblock, if any: the first flag corvane knows and does not
// read, else every flag it does not know.
std::optional<CramfsRefusal> FlagRefusal(const CramfsSuperblock& superblock, std::uint64_t offset) {
  std::uint32_t unknown = superblock.Flags;
  for (const SuperblockFlag& flag : kSuperblockFlags) {
    if ((superblock.Flags & flag.bit) != 0 && !flag.read)
      return CramfsRefusal{CramfsRefusal::Kind::UnreadLayout, offset, flag.bit};
    unknown &= ~flag.bit;
  }
  if (unknown == 0) return std::nullopt;
  return CramfsRefusal{CramfsRefusal::Kind::UnknownFlags, offset, unknown};
}

}  // namespace

OpenedCramfs OpenCramfs(platform::File& file, std::uint64_t start, std::uint64_t end) {
  using Kind = CramfsRefusal::Kind;
  OpenedCramfs opened;
  // The base may land at or past end when little follows the prefix; the next read then gets 0
  // bytes and the refusal is CutShort.
  opened.base = start + (Prefixed(file, start, end) ? kPrefixedBase : 0);
  std::uint8_t bytes[kSuperblockSize];
  const std::size_t got = ReadInImage(file, opened.base, end, bytes, kSuperblockSize);
  // Done before the length check, so an image of 4 to 75 bytes can still set magicFound though its
  // superblock stays at its defaults.
  if (got >= sizeof(std::uint32_t)) {
    const std::uint32_t magic = LoadLittle32(bytes);
    opened.magicFound = magic == kCramfsMagic || magic == kCramfsMagicSwapped;
  }
  if (got < kSuperblockSize) {
    opened.refusal = CramfsRefusal{Kind::CutShort, opened.base, 0};
    return opened;
  }
  opened.superblock = CramfsSuperblock::FromBytes(bytes);
  // Flags are examined only once the magic matches in little-endian order; in a swapped superblock
  // the flag word would be misread.
  if (opened.superblock.Magic == kCramfsMagicSwapped)
    opened.refusal = CramfsRefusal{Kind::BigEndian, opened.base, 0};
  else if (opened.superblock.Magic != kCramfsMagic)
    opened.refusal = CramfsRefusal{Kind::NoMagic, opened.base, 0};
  else
    opened.refusal = FlagRefusal(opened.superblock, opened.base);
  return opened;
}

bool ImageHoldsCramfs(const std::filesystem::path& image) {
  platform::File file = platform::File::OpenRead(image);
  return OpenCramfs(file).HoldsCramfs();
}

std::string NoCramfsText(std::string_view caption) {
  return std::string(caption) + "'s image holds no CRAMFS file system";
}

void RequireCramfsImage(const std::filesystem::path& image, std::string_view caption, std::string_view detail) {
  platform::File file = platform::File::OpenRead(image);
  const OpenedCramfs opened = OpenCramfs(file);
  // HoldsCramfs is false only when a refusal is set, so the dereference has a value.
  if (!opened.HoldsCramfs()) throw NoCramfsError(NoCramfsText(caption) + std::string(detail), *opened.refusal);
}

std::string FlagRefusalText(const CramfsRefusal& refusal, const std::filesystem::path& name) {
  const std::string file = "The file " + platform::EscapeForMessage(platform::Utf8Of(name));
  if (refusal.why == CramfsRefusal::Kind::UnreadLayout) {
    const char* flagName = "";
    for (const SuperblockFlag& flag : kSuperblockFlags)
      if (flag.bit == refusal.flags) flagName = flag.name;
    return file + " asks for " + flagName + " (superblock flag " + platform::HexLiteralText(refusal.flags) +
           "), a layout corvane does not read.";
  }
  std::string bits;
  // Lists set bits from lowest to highest; shifting the top bit out of 32 gives 0 and ends the
  // loop.
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1)
    if ((refusal.flags & bit) != 0) bits += (bits.empty() ? "" : ", ") + platform::HexLiteralText(bit);
  // Subtracting 1 and masking clears the lowest set bit: 0x800 leaves 0, so singular; 0xC00 leaves
  // 0x800, so plural.
  const bool one = (refusal.flags & (refusal.flags - 1)) == 0;
  return file + " has superblock flag" + (one ? " " : "s ") + bits +
         ", which corvane does not know: it may ask for a layout corvane cannot read.";
}

std::string RefusalText(const CramfsRefusal& refusal, const std::filesystem::path& name) {
  const std::string file = "The file " + platform::EscapeForMessage(platform::Utf8Of(name));
  const std::string where = " at offset " + std::to_string(refusal.offset);
  using Kind = CramfsRefusal::Kind;
  switch (refusal.why) {
    case Kind::CutShort:
      return file + " is not a CRAMFS image: it ends before the " + std::to_string(kSuperblockSize) +
             "-byte superblock" + where + ".";
    case Kind::BigEndian:
      return file + " holds a big-endian CRAMFS file system" + where + "; only little-endian ones are read.";
    case Kind::NoMagic: return file + " is not a CRAMFS image: no CRAMFS magic number" + where + ".";
    case Kind::UnreadLayout:
    case Kind::UnknownFlags: break;
  }
  return FlagRefusalText(refusal, name);
}

}  // namespace corvane::vdecsmg
