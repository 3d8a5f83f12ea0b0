#include "vdecsmg/cramfs_superblock.h"

#include <algorithm>
#include <string>

#include "platform/escape.h"
#include "vdecsmg/cramfs_error.h"

namespace corvane::vdecsmg {
namespace {

std::string Hex(std::uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return "0x" + text;
}

}  // namespace

namespace {

// Up to n bytes of the image at `at` (from the start of the file), none past its end.
std::size_t ReadInImage(platform::File& file, std::uint64_t at, std::uint64_t end, std::uint8_t* out, std::size_t n) {
  if (at >= end) return 0;
  return file.ReadAt(at, out, static_cast<std::size_t>(std::min<std::uint64_t>(n, end - at)));
}

bool Prefixed(platform::File& file, std::uint64_t start, std::uint64_t end) {
  std::uint8_t first[sizeof(std::uint32_t)];
  return ReadInImage(file, start, end, first, sizeof first) == sizeof first && LoadLittle32(first) == kPrefixMarker;
}

}  // namespace

std::optional<FoundSuperblock> FindSuperblock(platform::File& file, std::uint64_t start, std::uint64_t end) {
  FoundSuperblock found;
  found.Base = start + (Prefixed(file, start, end) ? kPrefixedBase : 0);
  std::uint8_t bytes[kSuperblockSize];
  if (ReadInImage(file, found.Base, end, bytes, kSuperblockSize) < kSuperblockSize) return std::nullopt;
  found.Superblock = CramfsSuperblock::FromBytes(bytes);
  return found;
}

FoundSuperblock ReadSuperblock(platform::File& file, const std::filesystem::path& image, std::uint64_t start,
                               std::uint64_t end) {
  if (std::optional<FoundSuperblock> found = FindSuperblock(file, start, end)) return *found;
  throw CramfsError("The file " + platform::EscapeForMessage(image.string()) +
                    " is not a CRAMFS image: it ends before the " + std::to_string(kSuperblockSize) +
                    "-byte superblock at offset " +
                    std::to_string(start + (Prefixed(file, start, end) ? kPrefixedBase : 0)) + ".");
}

bool ImageHoldsCramfs(const std::filesystem::path& image) {
  platform::File file = platform::File::OpenRead(image);
  const std::optional<FoundSuperblock> found = FindSuperblock(file);
  return found && found->HoldsCramfs();
}

std::string NoCramfsText(std::string_view caption) {
  return std::string(caption) + "'s image holds no CRAMFS file system";
}

void RequireCramfsMagic(const FoundSuperblock& found, const std::filesystem::path& image) {
  if (found.HoldsCramfs()) return;
  const std::string name = platform::EscapeForMessage(image.string());
  const std::string where = " at offset " + std::to_string(found.Base);
  if (found.HoldsBigEndianCramfs())
    throw CramfsError("The file " + name + " holds a big-endian CRAMFS file system" + where +
                      "; only little-endian ones are read.");
  throw CramfsError("The file " + name + " is not a CRAMFS image: no CRAMFS magic number" + where + ".");
}

void RequireReadableFlags(const CramfsSuperblock& superblock, const std::filesystem::path& image) {
  std::uint32_t unknown = superblock.Flags;
  for (const SuperblockFlag& flag : kSuperblockFlags) {
    if ((superblock.Flags & flag.Bit) != 0 && !flag.Read)
      throw CramfsError("The file " + platform::EscapeForMessage(image.string()) + " asks for " + flag.Name +
                        " (superblock flag " + Hex(flag.Bit) + "), a layout corvane does not read.");
    unknown &= ~flag.Bit;
  }
  if (unknown == 0) return;
  std::string bits;
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1)
    if ((unknown & bit) != 0) bits += (bits.empty() ? "" : ", ") + Hex(bit);
  const bool one = (unknown & (unknown - 1)) == 0;
  throw CramfsError("The file " + platform::EscapeForMessage(image.string()) + " has superblock flag" +
                    (one ? " " : "s ") + bits + ", which corvane does not know: it may ask for a layout " +
                    "corvane cannot read.");
}

}  // namespace corvane::vdecsmg
