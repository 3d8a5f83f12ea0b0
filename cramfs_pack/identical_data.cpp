#include "cramfs_pack/identical_data.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

namespace corvane::cramfs_pack {
namespace {

constexpr std::size_t kChunk = 256 << 10;

using Digest = std::array<std::uint8_t, 32>;  // SHA-256

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

class ContentCompare {
 public:
  explicit ContentCompare(FolderHandles& folders)
      : folders_(folders),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(2 * kChunk)),
        context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
  }

  Digest Hash(std::uint32_t node) {
    platform::File file = folders_.OpenFile(node);
    // These calls fail only for want of memory.
    if (EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    for (std::size_t got; (got = file.Read(buffer_.get(), kChunk)) > 0;)
      if (EVP_DigestUpdate(context_.get(), buffer_.get(), got) != 1) throw std::bad_alloc();
    Digest digest;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), nullptr) != 1) throw std::bad_alloc();
    folders_.CheckUnchanged(node, file);
    return digest;
  }

  bool Equal(std::uint32_t a, std::uint32_t b) {
    platform::File first = folders_.OpenFile(a);
    platform::File second = folders_.OpenFile(b);
    std::uint8_t* left = buffer_.get();
    std::uint8_t* right = buffer_.get() + kChunk;
    for (;;) {
      std::size_t got = first.Read(left, kChunk);
      if (second.Read(right, kChunk) != got || std::memcmp(left, right, got) != 0) return false;
      if (got < kChunk) break;
    }
    // Found equal: b will point at a's data, which must be what both hold.
    folders_.CheckUnchanged(a, first);
    folders_.CheckUnchanged(b, second);
    return true;
  }

 private:
  FolderHandles& folders_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context_;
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
  // (size, digest) -> the first file stored with them; (device, inode) -> the file stored for it.
  std::map<std::pair<std::uint64_t, Digest>, std::uint32_t> stored;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> inodes;
  for (std::uint32_t at : order) {
    const PackNode& node = tree.Nodes[at];
    if (IsSymlink(node)) {
      owner[at] = targets.try_emplace(node.Target, at).first->second;
      continue;
    }
    if (!IsRegularFile(node) || node.Size == 0 || filesOfSize[node.Size] < 2) continue;
    auto [inode, fresh] = inodes.try_emplace({node.Disk.Device, node.Disk.Inode}, at);
    if (!fresh) {
      owner[at] = owner[inode->second];
      continue;
    }
    // One candidate only: files that share a digest and differ would take crafting no
    // one can do, and at worst such a file is stored once more.
    auto [first, isFirst] = stored.try_emplace({node.Size, compare.Hash(at)}, at);
    if (!isFirst && compare.Equal(first->second, at)) owner[at] = first->second;
  }
  return owner;
}

}  // namespace corvane::cramfs_pack
