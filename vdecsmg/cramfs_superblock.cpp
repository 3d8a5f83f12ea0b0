#include "vdecsmg/cramfs_superblock.h"

#include "platform/escape.h"
#include "vdecsmg/cramfs_error.h"

namespace corvane::vdecsmg {

std::uint64_t ReadSuperblockBytes(platform::File& file, const std::filesystem::path& image, std::uint8_t* bytes) {
  std::uint64_t base = 0;
  std::size_t got = file.ReadAt(0, bytes, kSuperblockSize);
  // The marker test is made once: whatever lies at 4096 is then taken as the superblock.
  if (got >= sizeof(std::uint32_t) && LoadLittle32(bytes) == kPrefixMarker) {
    base = kPrefixedBase;
    got = file.ReadAt(base, bytes, kSuperblockSize);
  }
  if (got < kSuperblockSize)
    throw CramfsError("The file " + platform::EscapeForMessage(image.string()) +
                      " is not a CRAMFS image: it ends before the " + std::to_string(kSuperblockSize) +
                      "-byte superblock at offset " + std::to_string(base) + ".");
  return base;
}

}  // namespace corvane::vdecsmg
