#include "cramfs_pack/identical_data.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

#include "platform/sha256.h"

namespace corvane::cramfs_pack {
namespace {

constexpr std::size_t kChunk = 256 << 10;

using Digest = platform::Sha256::Digest;

class ContentCompare {
 public:
  ContentCompare(const PackTree& tree, FolderHandles& folders)
      : tree_(tree), folders_(folders), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(2 * kChunk)) {}

  // The bytes the walk found in the file are read, no more: what changed is told by its
  // stamp afterwards.
  Digest Hash(std::uint32_t node) {
    platform::File file = folders_.OpenFile(node);
    for (std::uint64_t left = tree_.nodes[node].size; left > 0;) {
      const std::size_t got = file.Read(buffer_.get(), Piece(left));
      sha_.Update({buffer_.get(), got});
      left = got == Piece(left) ? left - got : 0;
    }
    const Digest digest = sha_.Finish();
    CheckUnchanged(file, tree_.nodes[node].disk);
    return digest;
  }

  // a and b have one size.
  bool Equal(std::uint32_t a, std::uint32_t b) {
    platform::File first = folders_.OpenFile(a);
    platform::File second = folders_.OpenFile(b);
    std::uint8_t* left = buffer_.get();
    std::uint8_t* right = buffer_.get() + kChunk;
    for (std::uint64_t rest = tree_.nodes[a].size; rest > 0;) {
      const std::size_t want = Piece(rest);
      const std::size_t got = first.Read(left, want);
      if (second.Read(right, want) != got || std::memcmp(left, right, got) != 0) return false;
      rest = got == want ? rest - got : 0;
    }
    // Found equal: b will point at a's data, which must be what both hold.
    CheckUnchanged(first, tree_.nodes[a].disk);
    CheckUnchanged(second, tree_.nodes[b].disk);
    return true;
  }

 private:
  static std::size_t Piece(std::uint64_t left) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
  }

  const PackTree& tree_;
  FolderHandles& folders_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  platform::Sha256 sha_;
};

}  // namespace

std::vector<std::uint32_t> FindIdenticalData(const PackTree& tree, const std::vector<std::uint32_t>& order,
                                             FolderHandles& folders) {
  std::vector<std::uint32_t> owner(tree.nodes.size());
  for (std::uint32_t i = 0; i < owner.size(); ++i) owner[i] = i;

  std::unordered_map<std::uint64_t, std::uint32_t> filesOfSize;
  for (const PackNode& node : tree.nodes)
    if (IsRegularFile(node) && node.size > 0) ++filesOfSize[node.size];

  ContentCompare compare(tree, folders);
  std::unordered_map<std::string_view, std::uint32_t> targets;
  // (size, digest) -> the first file stored with them; (device, inode) -> the file stored for it.
  std::map<std::pair<std::uint64_t, Digest>, std::uint32_t> stored;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> inodes;
  for (std::uint32_t at : order) {
    const PackNode& node = tree.nodes[at];
    if (IsSymlink(node)) {
      owner[at] = targets.try_emplace(node.target, at).first->second;
      continue;
    }
    if (!IsRegularFile(node) || node.size == 0 || filesOfSize[node.size] < 2) continue;
    auto [inode, fresh] = inodes.try_emplace({node.disk.device, node.disk.inode}, at);
    if (!fresh) {
      owner[at] = owner[inode->second];
      continue;
    }
    // One candidate only: files that share a digest and differ would take crafting no
    // one can do, and at worst such a file is stored once more.
    auto [first, isFirst] = stored.try_emplace({node.size, compare.Hash(at)}, at);
    if (!isFirst && compare.Equal(first->second, at)) owner[at] = first->second;
  }
  return owner;
}

}  // namespace corvane::cramfs_pack
