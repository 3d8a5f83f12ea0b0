#include "vdecsmg/cramfs_superblock.h"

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

std::optional<FoundSuperblock> FindSuperblock(platform::File& file) {
  FoundSuperblock found;
  std::uint8_t bytes[kSuperblockSize];
  std::size_t got = file.ReadAt(0, bytes, kSuperblockSize);
  if (got >= sizeof(std::uint32_t) && LoadLittle32(bytes) == kPrefixMarker) {
    found.Base = kPrefixedBase;
    got = file.ReadAt(found.Base, bytes, kSuperblockSize);
  }
  if (got < kSuperblockSize) return std::nullopt;
  found.Superblock = CramfsSuperblock::FromBytes(bytes);
  return found;
}

FoundSuperblock ReadSuperblock(platform::File& file, const std::filesystem::path& image) {
  if (std::optional<FoundSuperblock> found = FindSuperblock(file)) return *found;
  std::uint8_t first[sizeof(std::uint32_t)];
  const bool prefixed = file.ReadAt(0, first, sizeof first) == sizeof first && LoadLittle32(first) == kPrefixMarker;
  throw CramfsError("The file " + platform::EscapeForMessage(image.string()) +
                    " is not a CRAMFS image: it ends before the " + std::to_string(kSuperblockSize) +
                    "-byte superblock at offset " + std::to_string(prefixed ? kPrefixedBase : 0) + ".");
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
