#include "cramfs_pack/identical_data.h"

#include <libdeflate.h>

#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace corvane::cramfs_pack {
namespace {

constexpr std::size_t kChunk = 256 << 10;

class ContentCompare {
 public:
  explicit ContentCompare(FolderHandles& folders)
      : folders_(folders), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(2 * kChunk)) {}

  std::uint32_t Crc(std::uint32_t node) {
    platform::File file = folders_.OpenFile(node);
    std::uint32_t crc = 0;
    for (std::size_t got; (got = file.Read(buffer_.get(), kChunk)) > 0;)
      crc = libdeflate_crc32(crc, buffer_.get(), got);
    return crc;
  }

  bool Equal(std::uint32_t a, std::uint32_t b) {
    platform::File first = folders_.OpenFile(a);
    platform::File second = folders_.OpenFile(b);
    std::uint8_t* left = buffer_.get();
    std::uint8_t* right = buffer_.get() + kChunk;
    for (;;) {
      std::size_t got = first.Read(left, kChunk);
      if (second.Read(right, kChunk) != got || std::memcmp(left, right, got) != 0) return false;
      if (got < kChunk) return true;
    }
  }

 private:
  FolderHandles& folders_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace

std::vector<std::uint32_t> FindIdenticalData(const PackTree& tree, const std::vector<std::uint32_t>& order,
                                             FolderHandles& folders) {
  std::vector<std::uint32_t> owner(tree.Nodes.size());
  for (std::uint32_t i = 0; i < owner.size(); ++i) owner[i] = i;

  std::unordered_map<std::uint64_t, std::uint32_t> filesOfSize;
  for (const PackNode& node : tree.Nodes)
    if (IsRegularFile(node) && node.Size > 0) ++filesOfSize[node.Size];

  ContentCompare compare(folders);
  std::unordered_map<std::string_view, std::uint32_t> targets;
  // (size, CRC) -> the files stored so far with them; (device, inode) -> the file stored for it.
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::vector<std::uint32_t>> stored;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> inodes;
  for (std::uint32_t at : order) {
    const PackNode& node = tree.Nodes[at];
    if (IsSymlink(node)) {
      owner[at] = targets.try_emplace(node.Target, at).first->second;
      continue;
    }
    if (!IsRegularFile(node) || node.Size == 0 || filesOfSize[node.Size] < 2) continue;
    auto [inode, fresh] = inodes.try_emplace({node.DiskDevice, node.DiskInode}, at);
    if (!fresh) {
      owner[at] = owner[inode->second];
      continue;
    }
    std::vector<std::uint32_t>& same = stored[{node.Size, compare.Crc(at)}];
    for (std::uint32_t earlier : same) {
      if (compare.Equal(earlier, at)) {
        owner[at] = earlier;
        break;
      }
    }
    if (owner[at] == at) same.push_back(at);
  }
  return owner;
}

}  // namespace corvane::cramfs_pack
