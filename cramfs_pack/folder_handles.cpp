/*
 * Opens folders and files of the tree being packed by going down from the root one name at a time,
 * each through its parent's handle. chain_ holds the way to the folder asked for last, with the
 * root at index 0, and Folder reuses the part that the next one shares. Handles far up a deep
 * chain are closed to limit how many are open, and Reopen brings them back when needed. The
 * functions at the end tell whether a file changed since its stamp was taken.
 */
#include "cramfs_pack/folder_handles.h"

#include "cramfs_pack/pack_error.h"
#include "platform/path_text.h"

namespace corvane::cramfs_pack {

FolderHandles::FolderHandles(const PackTree& tree, std::filesystem::path root) : tree_(tree), root_(std::move(root)) {
  chain_.push_back({0, platform::FolderHandle::OpenChosen(root_)});
}

// The reference holds only until the next call of Folder or OpenFile, which may cut the chain or
// close the handle.
const platform::FolderHandle& FolderHandles::Folder(std::uint32_t folder) {
  std::vector<std::uint32_t> path;  // folder, its parent, ..., up to the root's child
  for (std::uint32_t at = folder; at != 0; at = tree_.nodes[at].parent) path.push_back(at);
  // path runs from the deepest folder up, so path[path.size() - keep] is the one at depth keep.
  // With the chain at root, a, b and a/c wanted, path is {c, a}: keep stops at 2, b is cut off,
  // and c is opened below a.
  std::size_t keep = 1;  // the root stays
  while (keep < chain_.size() && keep <= path.size() && chain_[keep].node == path[path.size() - keep]) ++keep;
  chain_.resize(keep);
  // The last folder kept may have been closed by Descend, yet it is the parent for the next step
  // or the result itself.
  Reopen(chain_.size() - 1);
  for (std::size_t depth = keep; depth <= path.size(); ++depth) Descend(path[path.size() - depth]);
  return chain_.back().folder;
}

void FolderHandles::Descend(std::uint32_t node) {
  // Opened before it is pushed, so a failure here leaves the chain as it was.
  platform::FolderHandle below = OpenBelow(chain_.back().folder, node);
  chain_.push_back({node, std::move(below)});
  const std::size_t depth = chain_.size() - 1;
  // Closes the folder kWindow levels up unless its depth is a multiple of kAnchorStride. Were
  // these 4 and 8, reaching depth 12 would leave depth 8 open, and reaching 13 would close 9. The
  // root is at depth 0 and is not touched.
  if (depth > kWindow && (depth - kWindow) % kAnchorStride != 0) chain_[depth - kWindow].folder = {};
}

void FolderHandles::Reopen(std::size_t depth) {
  // Climbs to the nearest open folder and opens the way down again. The anchors left by Descend
  // keep the climb below kAnchorStride steps.
  std::size_t open = depth;
  while (!chain_[open].folder.IsOpen()) --open;  // the root is open
  for (std::size_t at = open + 1; at <= depth; ++at)
    chain_[at].folder = OpenBelow(chain_[at - 1].folder, chain_[at].node);
}

platform::FolderHandle FolderHandles::OpenBelow(const platform::FolderHandle& parent, std::uint32_t folder) const {
  try {
    return parent.Existing(tree_.nodes[folder].name);
  } catch (const platform::BlockedEntry&) {
    // A link or another kind in its place: the tree changed under us, which no file error describes.
    throw PackError(EscapedPath(DiskPath(folder)) + " is no longer a folder (it changed while it was packed)");
  }
}

platform::File FolderHandles::OpenFile(std::uint32_t node) {
  return OpenRegularAt(Folder(tree_.nodes[node].parent), tree_.nodes[node].name);
}

std::filesystem::path FolderHandles::DiskPath(std::uint32_t node) const { return DiskPath(0, tree_.PathOf(node)); }

std::filesystem::path FolderHandles::DiskPath(std::uint32_t folder, const std::string& name) const {
  std::string path = tree_.PathOf(folder);
  // The other DiskPath passes a whole path as name with folder 0. A slash in front would make it
  // absolute on POSIX, and root_ / path would then lose root_.
  if (!path.empty() && !name.empty()) path += '/';
  path += name;
  // With the host's separators throughout, as a path in a message reads best.
  return path.empty() ? root_ : (root_ / platform::PathFromUtf8(path)).make_preferred();
}

platform::File OpenRegularAt(const platform::FolderHandle& folder, const std::string& name) {
  try {
    return folder.OpenFile(name);
  } catch (const platform::BlockedEntry& blocked) {
    throw PackError(EscapedPath(blocked.path()) + " is no longer a regular file (it changed while it was packed)");
  }
}

DiskStamp StampOf(const platform::FolderEntry& entry) noexcept {
  return {entry.volume, entry.fileId, entry.size, entry.modified, entry.changed};
}

void CheckUnchanged(const platform::File& file, const DiskStamp& was) {
  const platform::FileStamp stamp = file.Stamp();
  // The same fields in the same order as in StampOf, so the two stamps can be compared as a whole.
  const DiskStamp now{stamp.device, stamp.inode, stamp.size, stamp.modified, stamp.changed};
  // Tested first, because a file that grew differs in its stamp too and would get the general
  // message below.
  if (now.size > was.size) throw PackError(EscapedPath(file.Path()) + " grew while it was packed");
  if (now != was)
    throw PackError(EscapedPath(file.Path()) +
                    " changed while it was packed: what was read of it may mix old and new bytes; "
                    "pack again when nothing writes to it");
}

std::string ReadUpTo(platform::File& file, std::size_t limit) {
  std::string bytes(limit, '\0');
  // Cuts the string to the bytes really read, so a file shorter than limit leaves no zeros at the
  // end.
  bytes.resize(file.ReadAt(0, bytes.data(), limit));
  return bytes;
}

}  // namespace corvane::cramfs_pack
