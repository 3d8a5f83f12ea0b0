#pragma once
// Identical files are stored once: every entry with the same bytes as an earlier one
// (in data order) points at that one's data. Only files whose size another file shares
// are read for it, once each for their SHA-256; a file whose size and digest an earlier
// one has is compared byte by byte with that one alone, so the work grows with the bytes
// of the files, also when many share a size and a CRC-32 (which anyone can make). Hard
// links to one file are known without reading. Links with the same target share it too.

#include <cstdint>
#include <vector>

#include "cramfs_pack/folder_handles.h"
#include "cramfs_pack/pack_tree.h"

namespace corvane::cramfs_pack {

// For each node, the node whose data it uses: itself, or an earlier one in order.
std::vector<std::uint32_t> FindIdenticalData(const PackTree& tree, const std::vector<std::uint32_t>& order,
                                             FolderHandles& folders);

}  // namespace corvane::cramfs_pack
