#pragma once
// What packing a folder like an image would change: the folder is packed as
// `pack FOLDER NEW --like IMAGE` packs it, into a scratch file that never has a name,
// and the image and that scratch image are compared entry by entry as `diff` compares
// two images. A difference is so exactly what a pack would put in: entries added and
// removed, and for an entry in both its type, mode, owner, size, content, link target or
// device number, as the packer reads them from disk (a file that stands for a link or a
// device of the image, an owner kept from the image). A tree extracted from the image and
// left alone gives none, whoever extracted it.

#include <filesystem>

#include "platform/report.h"
#include "vdecsmg/cramfs_compare.h"

namespace corvane::cramfs_pack {

// A is the image, B the folder. The scratch file is made in scratchFolder and is gone when
// this returns. Progress reports whole percentages of the pack. Throws what
// PackCramfsImage throws (PackError for a folder that cannot be packed, platform::IoError,
// vdecsmg::CramfsError for an image that holds no CRAMFS file system) and what
// CompareCramfsImages throws. The lines are made before the scratch file goes.
vdecsmg::ShownComparison CompareFolderWithImage(const std::filesystem::path& folder, const std::filesystem::path& image,
                                                const std::filesystem::path& scratchFolder,
                                                const ProgressFn& progress = {});

}  // namespace corvane::cramfs_pack
