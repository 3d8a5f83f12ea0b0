/*
 * Turns a folder on disk into the node array of a PackTree. Folders wait on a stack that begins
 * with the root; each one is read whole, its entries made into nodes, matched with the old image
 * when there is one, checked, sorted by name and appended as one block. A folder's node is
 * therefore in the tree before its entries are read, and its child range is filled in by that
 * read. An entry or entry list the format cannot hold ends the walk with a PackError.
 */
#include "cramfs_pack/source_walk.h"

#include <algorithm>

#include "cramfs_pack/entry_lists.h"
#include "cramfs_pack/folder_handles.h"
#include "cramfs_pack/pack_error.h"
#include "platform/folder_handle.h"
#include "platform/io_error.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::cramfs_pack {
namespace {

// The CRAMFS type of what the walk found.
unsigned TypeOfKind(platform::FileKind kind) noexcept {
  using platform::FileKind;
  switch (kind) {
    case FileKind::Regular: return vdecsmg::kTypeRegular;
    case FileKind::Folder: return vdecsmg::kTypeDirectory;
    case FileKind::Link: return vdecsmg::kTypeSymlink;
    case FileKind::Fifo: return vdecsmg::kTypeFifo;
    case FileKind::CharDevice: return vdecsmg::kTypeCharDevice;
    case FileKind::BlockDevice: return vdecsmg::kTypeBlockDevice;
    case FileKind::Socket: return vdecsmg::kTypeSocket;
    case FileKind::None: break;
  }
  return 0;
}

// path() gives an entry's path on disk for a message: made only when one is needed, as
// deep in a tree it is a long string.
template <typename PathFn>
std::string ReadLinkAt(const platform::FolderHandle& folder, const std::string& name, const PathFn& path) {
  std::string target = folder.ReadLink(name, kMaxLinkTarget);
  // A result over the limit marks a target that is too long: it is refused, never cut short.
  if (target.size() > kMaxLinkTarget)
    throw PackError(EscapedPath(path()) + ": its link target is longer than " + std::to_string(kMaxLinkTarget) +
                    " bytes");
  return target;
}

template <typename PathFn>
PackNode NodeFromEntry(platform::FolderEntry&& entry, const PathFn& path) {
  PackNode node;
  node.name = std::move(entry.name);
  node.mode = vdecsmg::ModeOfType(TypeOfKind(entry.kind)) | (entry.permissions & 07777);
  node.uid = entry.uid;
  node.gid = entry.gid;
  if (entry.kind == platform::FileKind::Regular) {
    node.size = entry.size;
    node.disk = StampOf(entry);
  } else if (entry.kind == platform::FileKind::CharDevice || entry.kind == platform::FileKind::BlockDevice) {
    // Checked at full width before the cast below, which then loses nothing.
    if (entry.device > vdecsmg::kMaxSize)
      throw PackError(EscapedPath(path()) + ": its device number " + std::to_string(entry.device) +
                      " does not fit the 24 bits CRAMFS holds");
    node.device = static_cast<std::uint32_t>(entry.device);
  }
  return node;
}

template <typename PathFn>
void CheckLimits(const PackNode& node, const PathFn& path) {
  if (node.name.size() > vdecsmg::kMaxNameLength)
    throw PackError(EscapedPath(path()) + ": its name is " + std::to_string(node.name.size()) +
                    " bytes long; CRAMFS holds names of at most " + std::to_string(vdecsmg::kMaxNameLength) + " bytes");
  if (IsRegularFile(node) && node.size > vdecsmg::kMaxSize)
    throw PackError(EscapedPath(path()) + ": it holds " + std::to_string(node.size) +
                    " bytes; a CRAMFS file holds at most " + std::to_string(vdecsmg::kMaxSize) + " (16 MiB less one)");
}

void ReadFolder(PackTree& tree, std::uint32_t folder, FolderHandles& folders, const LikeImage* like) {
  const platform::FolderHandle& dir = folders.Folder(folder);
  const std::string folderPath = like != nullptr ? tree.PathOf(folder) : std::string();
  // Gathered apart from the tree: siblings must end up side by side in sorted order, and the
  // folder's node is passed by address below, which growing tree.nodes could leave dangling.
  std::vector<PackNode> children;
  for (platform::FolderEntry& entry : dir.Entries()) {
    // A copy, since the entry is moved from below while the path, the link and the read still need
    // its name on disk.
    const std::string name = entry.name;
    auto path = [&] { return folders.DiskPath(folder, name); };
    const bool link = entry.kind == platform::FileKind::Link;
    const DiskStamp stamp = StampOf(entry);
    PackNode node = NodeFromEntry(std::move(entry), path);
    node.parent = folder;
    if (link) node.target = ReadLinkAt(dir, name, path);
    if (like != nullptr) {
      const std::filesystem::path disk = path();
      // Passed as a function, so the file is opened only if its bytes are asked for. The stamp is
      // checked after the read, to catch a write made since the listing.
      auto read = [&](std::size_t limit) {
        platform::File file = OpenRegularAt(dir, name);
        std::string bytes = ReadUpTo(file, limit);
        CheckUnchanged(file, stamp);
        return bytes;
      };
      like->Apply(node, folderPath.empty() ? name : folderPath + "/" + name, &tree.nodes[folder], read, disk);
    }
    // Checked after the old image has been applied, which can change the name: the limits concern
    // what goes into the image.
    CheckLimits(node, path);
    children.push_back(std::move(node));
  }
  // Sorted by the final names, compared as unsigned bytes whatever the locale ("B" before "a").
  // This also makes equal names neighbours, which the search for twins relies on.
  std::sort(children.begin(), children.end(), [](const PackNode& a, const PackNode& b) { return a.name < b.name; });
  auto twin = std::adjacent_find(children.begin(), children.end(),
                                 [](const PackNode& a, const PackNode& b) { return a.name == b.name; });
  if (twin != children.end())
    throw PackError(EscapedPath(folders.DiskPath(folder)) + " holds two entries that both become \"" +
                    EscapedPath(twin->name) +
                    "\" in the image: a file NAME.dev beside NAME, where the "
                    "original image has a device NAME");

  // Summed in 64 bits, so that a huge folder cannot wrap round to a length that passes.
  std::uint64_t listLength = 0;
  for (const PackNode& child : children) listLength += vdecsmg::ListedEntrySize(child.name.size());
  if (listLength > vdecsmg::kMaxSize)
    throw PackError(EscapedPath(folders.DiskPath(folder)) + ": its " + std::to_string(children.size()) +
                    " entries take " + std::to_string(listLength) + " bytes of entry list; CRAMFS holds at most " +
                    std::to_string(vdecsmg::kMaxSize));

  // With 10 nodes so far and 3 children, the range is nodes 10 to 12. An empty folder gets a count
  // of 0 and a firstChild that is not its own.
  auto first = static_cast<std::uint32_t>(tree.nodes.size());
  tree.nodes[folder].firstChild = first;
  tree.nodes[folder].childCount = static_cast<std::uint32_t>(children.size());
  for (PackNode& child : children) tree.nodes.push_back(std::move(child));
}

}  // namespace

PackTree WalkSourceFolder(const std::filesystem::path& folder, const LikeImage* like) {
  PackTree tree;
  FolderHandles folders(tree, folder);
  tree.nodes.push_back(NodeFromEntry(folders.Folder(0).Self(), [&] { return folders.DiskPath(0); }));
  if (like != nullptr) like->Apply(tree.nodes[0], "", nullptr, nullptr, folders.DiskPath(0));

  std::vector<std::uint32_t> pending = {0};
  while (!pending.empty()) {
    std::uint32_t at = pending.back();
    pending.pop_back();
    ReadFolder(tree, at, folders, like);
    // Taken only after ReadFolder, whose appends may move the nodes; the loop below grows pending
    // alone.
    const PackNode& node = tree.nodes[at];
    // Last to first again, so folders are read in name order: with folders a and b as nodes 1 and
    // 2, a's entries start at 3 and b's follow everything below a.
    for (std::uint32_t k = node.childCount; k > 0; --k)
      if (IsFolder(tree.nodes[node.firstChild + k - 1])) pending.push_back(node.firstChild + k - 1);
  }
  return tree;
}

}  // namespace corvane::cramfs_pack
