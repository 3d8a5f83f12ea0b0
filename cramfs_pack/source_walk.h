#pragma once
// Reads the tree of the folder being packed into memory, metadata only. Symbolic links
// are read as links and never followed; nothing but regular files is ever opened, and
// those only when --like asks for a link's text or a device's number. Everything the
// format cannot hold is refused here, before an image is begun.

#include <filesystem>

#include "cramfs_pack/like_image.h"
#include "cramfs_pack/pack_tree.h"

namespace corvane::cramfs_pack {

// like may be null. Throws platform::IoError when the folder cannot be read and
// PackError for an entry the image cannot hold.
PackTree WalkSourceFolder(const std::filesystem::path& folder, const LikeImage* like);

}  // namespace corvane::cramfs_pack
