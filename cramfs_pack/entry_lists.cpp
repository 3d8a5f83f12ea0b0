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
  for (std::uint32_t k = 0; k < folder.ChildCount; ++k)
    length += ListedEntrySize(tree.Nodes[folder.FirstChild + k].Name.size());
  return length;
}

// Folders with entries, in the order they were read (which is the order of their entries in Nodes).
std::vector<std::uint32_t> FoldersWithLists(const PackTree& tree) {
  std::vector<std::uint32_t> folders;
  for (std::uint32_t i = 0; i < tree.Nodes.size(); ++i)
    if (tree.Nodes[i].ChildCount > 0) folders.push_back(i);
  std::sort(folders.begin(), folders.end(),
            [&](std::uint32_t a, std::uint32_t b) { return tree.Nodes[a].FirstChild < tree.Nodes[b].FirstChild; });
  return folders;
}

std::uint32_t SizeField(const PackTree& tree, const PackNode& node) {
  if (IsFolder(node)) return static_cast<std::uint32_t>(ListLength(tree, node));
  if (IsRegularFile(node)) return static_cast<std::uint32_t>(node.Size);
  if (IsSymlink(node)) return static_cast<std::uint32_t>(node.Target.size());
  return node.Device;
}

// Counts the owners and groups that do not fit, and names the first of each.
class Truncations {
 public:
  void Note(const PackTree& tree, std::uint32_t at) {
    const PackNode& node = tree.Nodes[at];
    Count(uid_, node.Uid > vdecsmg::kMaxUid, tree, at, node.Uid, node.Uid & vdecsmg::kMaxUid);
    Count(gid_, node.Gid > vdecsmg::kMaxGid, tree, at, node.Gid, node.Gid & vdecsmg::kMaxGid);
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

vdecsmg::EntryWords EntryOf(const PackTree& tree, const PackNode& node) {
  return vdecsmg::EntryWords::Make(node.Mode, node.Uid, node.Gid, SizeField(tree, node),
                                   ListedEntrySize(node.Name.size()) - vdecsmg::kEntryWordsSize, node.DataOffset);
}

}  // namespace

std::uint64_t PlaceEntryLists(PackTree& tree) {
  std::uint64_t at = vdecsmg::kSuperblockSize;
  for (PackNode& node : tree.Nodes)
    if (IsFolder(node)) node.DataOffset = 0;
  tree.Nodes[0].DataOffset = static_cast<std::uint32_t>(at);
  for (std::uint32_t folder : FoldersWithLists(tree)) {
    tree.Nodes[folder].DataOffset = static_cast<std::uint32_t>(at);
    at += ListLength(tree, tree.Nodes[folder]);
  }
  return at;
}

std::vector<std::uint8_t> EncodeHead(const PackTree& tree, vdecsmg::CramfsSuperblock superblock, std::uint64_t listsEnd,
                                     const WarningFn& warning) {
  std::vector<std::uint8_t> head(listsEnd, 0);
  Truncations truncations;
  truncations.Note(tree, 0);
  superblock.Root = EntryOf(tree, tree.Nodes[0]);
  superblock.ToBytes(head.data());
  for (std::uint32_t folder : FoldersWithLists(tree)) {
    const PackNode& dir = tree.Nodes[folder];
    std::uint8_t* p = head.data() + dir.DataOffset;
    for (std::uint32_t k = 0; k < dir.ChildCount; ++k) {
      const PackNode& child = tree.Nodes[dir.FirstChild + k];
      truncations.Note(tree, dir.FirstChild + k);
      EntryOf(tree, child).ToBytes(p);
      std::memcpy(p + vdecsmg::kEntryWordsSize, child.Name.data(), child.Name.size());
      p += ListedEntrySize(child.Name.size());
    }
  }
  truncations.Warn(warning);
  return head;
}

}  // namespace corvane::cramfs_pack
