/*
 * Works in two passes around the writing of file data. PlaceEntryLists goes first: it gives each
 * list its offset and says where data may start. EncodeHead comes last, when the nodes have their
 * data offsets, and turns the tree into bytes. Both passes get the folders from FoldersWithLists
 * and the lengths from ListedEntrySize, so the bytes land where the offsets point.
 */
#include "cramfs_pack/entry_lists.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "cramfs_pack/pack_error.h"

namespace corvane::cramfs_pack {
namespace {

using vdecsmg::ListedEntrySize;

std::uint64_t ListLength(const PackTree& tree, const PackNode& folder) {
  std::uint64_t length = 0;
  for (std::uint32_t k = 0; k < folder.childCount; ++k)
    length += ListedEntrySize(tree.nodes[folder.firstChild + k].name.size());
  return length;
}

// Folders with entries, in the order they were read (which is the order of their entries in nodes).
std::vector<std::uint32_t> FoldersWithLists(const PackTree& tree) {
  std::vector<std::uint32_t> folders;
  // Empty folders are left out: they have no list, so their firstChild says nothing about order.
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i)
    if (tree.nodes[i].childCount > 0) folders.push_back(i);
  // Order in nodes need not be reading order: if folder 1 has its children from 7 on and folder 2
  // from 4 on, folder 2's list comes first.
  std::sort(folders.begin(), folders.end(),
            [&](std::uint32_t a, std::uint32_t b) { return tree.nodes[a].firstChild < tree.nodes[b].firstChild; });
  return folders;
}

// The size field depends on the kind of node: bytes of its entry list for a folder (0 when empty),
// bytes of content for a file, length of the target for a link, and the device number for the
// rest.
std::uint32_t SizeField(const PackTree& tree, const PackNode& node) {
  if (IsFolder(node)) return static_cast<std::uint32_t>(ListLength(tree, node));
  if (IsRegularFile(node)) return static_cast<std::uint32_t>(node.size);
  if (IsSymlink(node)) return static_cast<std::uint32_t>(node.target.size());
  return node.device;
}

// Counts the owners and groups that do not fit, and names the first of each.
class Truncations {
 public:
  void Note(const PackTree& tree, std::uint32_t at) {
    const PackNode& node = tree.nodes[at];
    // The mask keeps the low bits, as the entry will: uid 65537 is kept as 1. For groups, gid 1000
    // is kept as 232.
    Count(uid_, node.uid > vdecsmg::kMaxUid, tree, at, node.uid, node.uid & vdecsmg::kMaxUid);
    Count(gid_, node.gid > vdecsmg::kMaxGid, tree, at, node.gid, node.gid & vdecsmg::kMaxGid);
  }

  void Warn(const WarningFn& warning) const {
    if (!warning) return;
    if (uid_.count > 0) warning("Owner truncated", Text(uid_, "owners (uid)", std::bit_width(vdecsmg::kMaxUid)));
    if (gid_.count > 0) warning("Group truncated", Text(gid_, "groups (gid)", std::bit_width(vdecsmg::kMaxGid)));
  }

 private:
  struct Tally {
    std::size_t count = 0;
    std::string first;  // path, number found, number kept
  };

  static void Count(Tally& tally, bool wide, const PackTree& tree, std::uint32_t at, std::uint32_t found,
                    std::uint32_t kept) {
    if (!wide) return;
    // The path is built for the first case only; later ones just raise the count.
    if (tally.count++ == 0) {
      std::string path = "/";  // appended, not "/" + ...: GCC 12 warns falsely of overlapping copies there
      path += tree.PathOf(at);
      tally.first = EscapedPath(path) + ": " + std::to_string(found) + " kept as " + std::to_string(kept);
    }
  }

  static std::string Text(const Tally& tally, const char* what, int bits) {
    return std::to_string(tally.count) + " " + what + " do not fit " + std::to_string(bits) +
           " bits and keep their low bits, as mkfs.cramfs does (first: " + tally.first + ")";
  }

  Tally uid_;
  Tally gid_;
};

// The name's room is what the listed entry takes beyond its fixed words, so this field and the
// step from entry to entry in EncodeHead agree.
vdecsmg::EntryWords EntryOf(const PackTree& tree, const PackNode& node) {
  return vdecsmg::EntryWords::Make(node.mode, node.uid, node.gid, SizeField(tree, node),
                                   ListedEntrySize(node.name.size()) - vdecsmg::kEntryWordsSize, node.dataOffset);
}

}  // namespace

std::uint64_t PlaceEntryLists(PackTree& tree) {
  std::uint64_t at = vdecsmg::kSuperblockSize;
  for (PackNode& node : tree.nodes)
    if (IsFolder(node)) node.dataOffset = 0;
  // The loop below passes over an empty root, which still needs its offset, so it is set here.
  tree.nodes[0].dataOffset = static_cast<std::uint32_t>(at);
  for (std::uint32_t folder : FoldersWithLists(tree)) {
    // Lists lie back to back: if the root's list takes 40 bytes from offset 76, the next starts at
    // 116.
    tree.nodes[folder].dataOffset = static_cast<std::uint32_t>(at);
    at += ListLength(tree, tree.nodes[folder]);
  }
  return at;
}

// listsEnd must be what PlaceEntryLists returned for this same tree, since the buffer is sized by
// it and filled at the offsets set there.
std::vector<std::uint8_t> EncodeHead(const PackTree& tree, vdecsmg::CramfsSuperblock superblock, std::uint64_t listsEnd,
                                     const WarningFn& warning) {
  std::vector<std::uint8_t> head(listsEnd, 0);
  Truncations truncations;
  // The root is in no folder's list: its entry goes into the superblock, so its owner is noted
  // apart from the loop.
  truncations.Note(tree, 0);
  superblock.Root = EntryOf(tree, tree.nodes[0]);
  superblock.ToBytes(head.data());
  for (std::uint32_t folder : FoldersWithLists(tree)) {
    const PackNode& dir = tree.nodes[folder];
    std::uint8_t* p = head.data() + dir.dataOffset;
    for (std::uint32_t k = 0; k < dir.childCount; ++k) {
      const PackNode& child = tree.nodes[dir.firstChild + k];
      truncations.Note(tree, dir.firstChild + k);
      EntryOf(tree, child).ToBytes(p);
      // Only the name's own bytes are copied. Room left behind it stays zero, as head was filled
      // with zeros.
      std::memcpy(p + vdecsmg::kEntryWordsSize, child.name.data(), child.name.size());
      p += ListedEntrySize(child.name.size());
    }
  }
  // Warned once the whole tree is counted, so there is at most one warning for owners and one for
  // groups.
  truncations.Warn(warning);
  return head;
}

}  // namespace corvane::cramfs_pack
