#pragma once
// The folder being packed, as it goes into the image: one node per entry, metadata
// only (file contents stay on disk until they are compressed).

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::cramfs_pack {

// A regular file on disk as the walk found it: which file it is (hard links are one
// file) and which version of it. Another size or time after a read tells that the file
// was written to meanwhile.
struct DiskStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch: the content's last change
  std::int64_t changed = 0;   // the inode's last change
  bool operator==(const DiskStamp&) const = default;
};

struct PackNode {
  std::string name;              // as stored; the root's is empty
  std::uint32_t parent = 0;      // the folder it lies in; the root is its own parent
  std::uint32_t firstChild = 0;  // folders: their entries are nodes[firstChild, firstChild + childCount),
  std::uint32_t childCount = 0;  // sorted by name
  std::uint32_t mode = 0;        // type and permission bits as CRAMFS stores them (type << 12 | 07777)
  std::uint32_t uid = 0;         // as found; the image keeps 16 bits of it
  std::uint32_t gid = 0;         // as found; the image keeps 8 bits of it
  std::uint64_t size = 0;        // a regular file's bytes on disk
  std::uint32_t device = 0;      // a device's number as the size field holds it
  std::uint32_t dataOffset = 0;  // set while packing
  std::string target;            // a symbolic link's target
  DiskStamp disk;                // a regular file's, as the walk found it
  // Packed like an image: the entry at the same path there, by its place in that image's
  // listing (see LikeImage::Old), when it is a file or link as this one is, whose stored
  // pages may be kept; kNoOld otherwise. A place, not the entry: a node stays as small as
  // it was.
  static constexpr std::uint32_t kNoOld = UINT32_MAX;
  std::uint32_t old = kNoOld;
};

struct PackTree {
  std::vector<PackNode> nodes;  // nodes[0] is the root

  // The path of a node from the root, names joined by "/"; empty for the root.
  std::string PathOf(std::uint32_t index) const;
  // Nodes in the order their data goes into the image: depth first, each folder's
  // entries by name.
  std::vector<std::uint32_t> DepthFirstOrder() const;
};

bool IsFolder(const PackNode& node) noexcept;
bool IsRegularFile(const PackNode& node) noexcept;
bool IsSymlink(const PackNode& node) noexcept;
// FIFOs, sockets and devices: entries with no data, only a number in their size field.
bool IsSpecial(const PackNode& node) noexcept;

}  // namespace corvane::cramfs_pack
