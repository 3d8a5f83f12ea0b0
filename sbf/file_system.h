#pragma once
// Which file system an image holds: what the table's file-system column shows.

#include "platform/file.h"
#include "sbf/byte_range.h"

namespace corvane::sbf {

// Whether the image (these bytes of the open file, as far as the file holds them) holds a
// CRAMFS file system where extraction looks for one (vdecsmg::OpenCramfs): a little-endian
// superblock at its start, or at 4096 behind a first word FFFFFFFF, whole inside the image,
// whatever its flags. Throws platform::IoError when the file cannot be read.
bool HoldsCramfs(platform::File& file, const ByteRange& image);

}  // namespace corvane::sbf
