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
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Size = 0;
  std::int64_t Modified = 0;  // nanoseconds since the epoch: the content's last change
  std::int64_t Changed = 0;   // the inode's last change
  bool operator==(const DiskStamp&) const = default;
};

struct PackNode {
  std::string Name;              // as stored; the root's is empty
  std::uint32_t Parent = 0;      // the folder it lies in; the root is its own parent
  std::uint32_t FirstChild = 0;  // folders: their entries are Nodes[FirstChild, FirstChild + ChildCount),
  std::uint32_t ChildCount = 0;  // sorted by name
  std::uint32_t Mode = 0;        // type and permission bits as CRAMFS stores them (type << 12 | 07777)
  std::uint32_t Uid = 0;         // as found; the image keeps 16 bits of it
  std::uint32_t Gid = 0;         // as found; the image keeps 8 bits of it
  std::uint64_t Size = 0;        // a regular file's bytes on disk
  std::uint32_t Device = 0;      // a device's number as the size field holds it
  std::uint32_t DataOffset = 0;  // set while packing
  std::string Target;            // a symbolic link's target
  DiskStamp Disk;                // a regular file's, as the walk found it
  // Packed like an image: the entry at the same path there, by its place in that image's
  // listing (see LikeImage::Old), when it is a file or link as this one is, whose stored
  // pages may be kept; kNoOld otherwise. A place, not the entry: a node stays as small as
  // it was.
  static constexpr std::uint32_t kNoOld = UINT32_MAX;
  std::uint32_t Old = kNoOld;
};

struct PackTree {
  std::vector<PackNode> Nodes;  // Nodes[0] is the root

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
