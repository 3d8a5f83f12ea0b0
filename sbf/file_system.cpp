#include "sbf/file_system.h"

#include "vdecsmg/cramfs_superblock.h"

namespace corvane::sbf {

bool HoldsCramfs(platform::File& file, const ByteRange& image) {
  const ByteRange present = image.Within(file.Size());
  return vdecsmg::OpenCramfs(file, present.offset, present.End()).HoldsCramfs();
}

}  // namespace corvane::sbf
