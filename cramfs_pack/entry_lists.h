#pragma once
// The head of the image: the superblock, then every folder's entry list, one behind
// the other in the order the folders were read (the root's first, at offset 76). File
// data follows right behind the last list.

#include <cstdint>
#include <vector>

#include "cramfs_pack/pack_tree.h"
#include "platform/report.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::cramfs_pack {

// Gives every folder its list's offset (0 for an empty one but the root) and returns
// where the lists end.
std::uint64_t PlaceEntryLists(PackTree& tree);

// The superblock (its root entry filled in here) followed by the entry lists, every
// node's dataOffset set. Owners and groups too wide for the format keep their low 16
// and 8 bits, with one warning for each.
std::vector<std::uint8_t> EncodeHead(const PackTree& tree, vdecsmg::CramfsSuperblock superblock, std::uint64_t listsEnd,
                                     const WarningFn& warning);

}  // namespace corvane::cramfs_pack
