#include "vdecsmg/cramfs_superblock.h"

#include <string>

#include "platform/byte_order.h"
#include "platform/escape.h"
#include "vdecsmg/cramfs_error.h"

namespace corvane::vdecsmg {
FoundSuperblock ReadSuperblock(platform::File& file, const std::filesystem::path& image) {
  FoundSuperblock found;
  std::uint8_t bytes[kSuperblockSize];
  std::size_t got = file.ReadAt(0, bytes, kSuperblockSize);
  if (got >= sizeof(std::uint32_t) && LoadLittle32(bytes) == kPrefixMarker) {
    found.Base = kPrefixedBase;
    got = file.ReadAt(found.Base, bytes, kSuperblockSize);
  }
  if (got < kSuperblockSize)
    throw CramfsError("The file " + platform::EscapeForMessage(image.string()) +
                      " is not a CRAMFS image: it ends before the " + std::to_string(kSuperblockSize) +
                      "-byte superblock at offset " + std::to_string(found.Base) + ".");
  found.Superblock = CramfsSuperblock::FromBytes(bytes);
  return found;
}

void RequireCramfsMagic(const FoundSuperblock& found, const std::filesystem::path& image) {
  const std::uint32_t magic = found.Superblock.Magic;
  if (magic == kCramfsMagic) return;
  const std::string name = platform::EscapeForMessage(image.string());
  const std::string where = " at offset " + std::to_string(found.Base);
  if (magic == platform::SwapBytes32(kCramfsMagic))
    throw CramfsError("The file " + name + " holds a big-endian CRAMFS file system" + where +
                      "; only little-endian ones are read.");
  throw CramfsError("The file " + name + " is not a CRAMFS image: no CRAMFS magic number" + where + ".");
}

bool ImageHoldsCramfs(const std::filesystem::path& image) {
  platform::File file = platform::File::OpenRead(image);
  try {
    return ReadSuperblock(file, image).Superblock.Magic == kCramfsMagic;
  } catch (const CramfsError&) {
    return false;
  }
}

std::string NoCramfsText(std::string_view caption) {
  return std::string(caption) + "'s image holds no CRAMFS file system";
}

}  // namespace corvane::vdecsmg
