#pragma once
// The folders of the tree being packed, opened one name at a time from the root, never
// through a link (platform::FolderHandle): a symbolic link put where a folder or file was
// is never followed, and only regular files are ever read. The chain of folders from the
// root to the one last asked for is kept, so a depth-first walk opens each folder about
// once; of a deep chain only every kAnchorStride-th folder and the last kWindow stay open,
// so a tree of any depth packs within a few handles (2,000 levels: under 100), and a
// folder whose handle was closed is opened again from the nearest one still open.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cramfs_pack/pack_tree.h"
#include "platform/file.h"
#include "platform/folder_handle.h"

namespace corvane::cramfs_pack {

class FolderHandles {
 public:
  // Opens the root folder (a link given as the root itself is followed: the user named it).
  FolderHandles(const PackTree& tree, std::filesystem::path root);

  // The folder node, open until a call for a folder off its chain.
  const platform::FolderHandle& Folder(std::uint32_t folder);
  // The regular file node, opened for reading.
  platform::File OpenFile(std::uint32_t node);
  // The node's path on disk, and that of name in the folder node, for messages.
  std::filesystem::path DiskPath(std::uint32_t node) const;
  std::filesystem::path DiskPath(std::uint32_t folder, const std::string& name) const;

 private:
  static constexpr std::size_t kAnchorStride = 32;
  static constexpr std::size_t kWindow = 32;

  struct Level {
    std::uint32_t node;
    platform::FolderHandle folder;  // closed to spare handles
  };
  // Appends a level opened from the one above it, and closes the one kWindow above unless
  // it is an anchor.
  void Descend(std::uint32_t node);
  // Opens chain_[depth] again when it was closed, from the nearest open level above it.
  void Reopen(std::size_t depth);
  // The folder node opened in its parent.
  platform::FolderHandle OpenBelow(const platform::FolderHandle& parent, std::uint32_t folder) const;

  const PackTree& tree_;
  std::filesystem::path root_;
  std::vector<Level> chain_;  // from the root down; the root's is always open
};

// Opens name in the folder for reading when it is a regular file. Never follows a link
// and never waits on a FIFO; anything but a regular file is a PackError.
platform::File OpenRegularAt(const platform::FolderHandle& folder, const std::string& name);

// The stamp of the regular file the entry describes.
DiskStamp StampOf(const platform::FolderEntry& entry) noexcept;
// Throws PackError naming the file when it is no longer the version was describes (the
// walk's): called once the bytes wanted are read, so that what was read is known to be
// one version, whole. A file that grew is told so: what was read is not all of it.
void CheckUnchanged(const platform::File& file, const DiskStamp& was);

// Up to limit bytes from the start of the file.
std::string ReadUpTo(platform::File& file, std::size_t limit);

}  // namespace corvane::cramfs_pack
