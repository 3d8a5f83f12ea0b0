#pragma once
// The folders of the tree being packed, opened one name at a time from the root with
// O_NOFOLLOW: a symbolic link put where a folder or file was is never followed, and
// only regular files are ever read. The chain of folders from the root to the one
// last asked for stays open, so a depth-first walk opens each folder once.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cramfs_pack/pack_tree.h"
#include "platform/file.h"

namespace corvane::cramfs_pack {

class FolderHandles {
 public:
  // Opens the root folder (a link given as the root itself is followed: the user named it).
  FolderHandles(const PackTree& tree, std::filesystem::path root);
  ~FolderHandles();
  FolderHandles(const FolderHandles&) = delete;
  FolderHandles& operator=(const FolderHandles&) = delete;

  // A descriptor of the folder node, open until a call for a folder off its chain.
  int Folder(std::uint32_t folder);
  // The regular file node, opened for reading.
  platform::File OpenFile(std::uint32_t node);
  // The node's path on disk, and that of name in the folder node, for messages.
  std::filesystem::path DiskPath(std::uint32_t node) const;
  std::filesystem::path DiskPath(std::uint32_t folder, const std::string& name) const;

 private:
  const PackTree& tree_;
  std::filesystem::path root_;
  std::vector<std::pair<std::uint32_t, int>> chain_;  // folder node, descriptor; from the root down
};

// Opens name in the folder dirfd for reading when it is a regular file. Never follows a
// link and never waits on a FIFO; anything but a regular file is a PackError. path is
// where it is on disk, for messages.
platform::File OpenRegularAt(int dirfd, const std::string& name, const std::filesystem::path& path);

// Up to limit bytes from the start of the file.
std::string ReadUpTo(platform::File& file, std::size_t limit);

}  // namespace corvane::cramfs_pack
