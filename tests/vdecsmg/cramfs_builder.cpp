/*
 * Turns a tree of nodes into the bytes of a little-endian CRAMFS image, and writes two special
 * shapes of image directly, without a tree. BuildCramfs hands the tree to Layout, which reserves
 * the entry lists, appends the file data and only then writes the entries, since an entry holds
 * the offset of data placed after it. The passes share the growing image and a map from node to
 * offset. The other functions make block streams, or patch and read finished images.
 */
#include "cramfs_builder.h"

#include <zlib.h>

#include <map>
#include <stdexcept>

namespace corvane::test {
namespace {

// 64 bytes of superblock fields plus the root's own 12-byte entry, which starts at byte 64; the
// first entry list follows at 76.
constexpr std::size_t kSuperblockSize = 76;
constexpr std::size_t kPage = 4096;

void Put32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Append32(Bytes& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  Put32(out, out.size() - 4, v);
}

std::size_t NameStorage(const CramfsNode& n) { return (n.name.size() + 3) / 4 * 4; }

std::size_t ListLength(const CramfsNode& dir) {
  std::size_t length = 0;
  for (const auto& c : dir.children) length += 12 + NameStorage(c);
  return length;
}

// A folder with a forced offset counts as one node, because the placing passes skip its children
// too.
std::uint32_t NodeCount(const CramfsNode& n) {
  std::uint32_t count = 1;
  if (n.type == 4 && !n.offset)
    for (const auto& c : n.children) count += NodeCount(c);
  return count;
}

class Layout {
 public:
  Bytes Build(const CramfsNode& root, std::uint32_t fileCount) {
    image_.assign(kSuperblockSize, 0);
    // Each pass relies on the one before: the lists lie together ahead of the file data, and all
    // offsets are known before WriteLists stores them.
    PlaceLists(root);
    PlaceFiles(root);
    WriteLists(root);
    Put32(image_, 0, 0x28cd3d45);  // the CRAMFS magic; extraction does not look at it
    Put32(image_, 4, static_cast<std::uint32_t>(image_.size()));
    const char signature[] = "Compressed ROMFS";
    for (std::size_t i = 0; i < 16; ++i) image_[16 + i] = static_cast<std::uint8_t>(signature[i]);
    Put32(image_, 44, fileCount);
    WriteEntry(root, 64);
    return image_;
  }

 private:
  // Reserves the whole list before descending, so that a folder's entries stay contiguous.
  void PlaceLists(const CramfsNode& n) {
    if (n.type != 4 || n.offset) return;
    std::size_t at = image_.size();
    offsets_[&n] = static_cast<std::uint32_t>(at);
    image_.resize(at + ListLength(n));
    for (const auto& c : n.children) PlaceLists(c);
  }

  // Steps through the reserved room by the same 12 bytes plus padded name that ListLength added
  // up, so it ends exactly at the list's end. Name padding needs no write: resize zeroed it.
  void WriteLists(const CramfsNode& n) {
    if (n.type != 4 || n.offset) return;
    std::size_t p = offsets_.at(&n);
    for (const auto& c : n.children) {
      WriteLists(c);
      WriteEntry(c, p);
      for (std::size_t i = 0; i < c.name.size(); ++i) image_[p + 12 + i] = static_cast<std::uint8_t>(c.name[i]);
      p += 12 + NameStorage(c);
    }
  }

  void PlaceFiles(const CramfsNode& n) {
    if (n.type == 4) {
      if (!n.offset)
        for (const auto& c : n.children) PlaceFiles(c);
      return;
    }
    if ((n.type != 8 && n.type != 10) || n.offset) return;
    std::size_t table = image_.size();
    offsets_[&n] = static_cast<std::uint32_t>(table);
    image_.resize(table + 4 * n.blocks.size());
    std::vector<std::uint32_t> pointers;
    // Each pointer is the end of its block, and the first block starts right behind the table.
    // With a table at 108 and blocks of 20 and 30 bytes, the data starts at 116 and the pointers
    // are 136 and 166.
    for (const auto& b : n.blocks) {
      image_.insert(image_.end(), b.begin(), b.end());
      pointers.push_back(static_cast<std::uint32_t>(image_.size()));
    }
    // Runs once the blocks are in place, so it changes only the stored words. It must not add
    // pointers: the table has one slot per block, and an extra one would overwrite block data.
    if (n.patchPointers) n.patchPointers(pointers);
    for (std::size_t k = 0; k < pointers.size(); ++k) Put32(image_, table + 4 * k, pointers[k]);
    while (image_.size() % 4 != 0) image_.push_back(0);
  }

  std::uint32_t SizeOf(const CramfsNode& n) const {
    if (n.size) return *n.size;
    if (n.type == 4) return static_cast<std::uint32_t>(ListLength(n));
    return 0;
  }

  // Packs three words: owner above type and mode, group above a 24-bit size, and offset / 4 above
  // a 6-bit name length counted in words. For a list at 76 and the name "etc" the last word is 19
  // << 6 | 1 = 1217. A name beyond 252 bytes would spill into the offset bits.
  void WriteEntry(const CramfsNode& n, std::size_t at) {
    std::uint32_t offset = n.offset ? *n.offset : (offsets_.count(&n) ? offsets_.at(&n) : 0);
    // The entry stores offset / 4, so a remainder would be lost without notice.
    if (offset % 4 != 0) throw std::logic_error("data offsets are multiples of 4");
    Put32(image_, at,
          static_cast<std::uint32_t>(n.uid) << 16 | (n.type << 12) | n.mode.value_or(n.type == 4 ? 0755u : 0644u));
    Put32(image_, at + 4, static_cast<std::uint32_t>(n.gid) << 24 | (SizeOf(n) & 0xFFFFFFu));
    Put32(image_, at + 8, (offset / 4) << 6 | static_cast<std::uint32_t>(NameStorage(n) / 4));
  }

  Bytes image_;
  // Keyed by address, so the tree must not be copied or moved during Build.
  std::map<const CramfsNode*, std::uint32_t> offsets_;
};

}  // namespace

CramfsNode Dir(std::string name, std::vector<CramfsNode> children) {
  CramfsNode n;
  n.type = 4;
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

CramfsNode RegularFile(std::string name, const Bytes& content) {
  std::vector<Bytes> blocks;
  for (std::size_t at = 0; at < content.size(); at += kPage) {
    auto from = content.begin() + static_cast<std::ptrdiff_t>(at);
    blocks.push_back(ZlibStream(Bytes(from, from + static_cast<std::ptrdiff_t>(std::min(kPage, content.size() - at)))));
  }
  return RawFile(std::move(name), static_cast<std::uint32_t>(content.size()), std::move(blocks));
}

CramfsNode RawFile(std::string name, std::uint32_t size, std::vector<Bytes> blocks) {
  CramfsNode n;
  n.type = 8;
  n.name = std::move(name);
  n.size = size;
  n.blocks = std::move(blocks);
  return n;
}

CramfsNode Special(std::string name, unsigned type, std::uint32_t size) {
  CramfsNode n;
  n.type = type;
  n.name = std::move(name);
  n.size = size;
  return n;
}

Bytes ZlibStream(const Bytes& data, int level) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(length);
  return out;
}

Bytes PaddedZlibStream(const Bytes& data, std::size_t emptyBlocks) {
  if (data.size() > 0xFFFF) throw std::logic_error("one stored block holds at most 65535 bytes");
  Bytes out = {0x78, 0x01};
  // Stored blocks end on a byte boundary, so they can be appended as plain bytes, five for each
  // empty one. 1000 of them ahead of 100 data bytes give 2 + 5000 + 5 + 100 + 4 = 5111 bytes.
  for (std::size_t i = 0; i < emptyBlocks; ++i) out.insert(out.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
  auto len = static_cast<std::uint16_t>(data.size());
  out.insert(out.end(), {0x01, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                         static_cast<std::uint8_t>(~len), static_cast<std::uint8_t>(~len >> 8)});
  out.insert(out.end(), data.begin(), data.end());
  uLong sum = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(sum >> shift));
  return out;
}

Bytes BuildCramfs(const CramfsNode& root, std::optional<std::uint32_t> fileCount) {
  return Layout().Build(root, fileCount ? *fileCount : NodeCount(root));
}

Bytes DeepChainImage(std::size_t depth) {
  // Each level's list is one entry, "d", whose list follows right behind it.
  Bytes image(kSuperblockSize, 0);
  // Entries are 16 bytes each, so the one at 76 points to 92, that one to 108, and so on; the
  // deepest stores size and offset 0. The loop needs no call stack per level, unlike Layout's
  // recursion.
  for (std::size_t level = 0; level < depth; ++level) {
    std::size_t at = image.size();
    bool last = level + 1 == depth;
    std::uint32_t childList = static_cast<std::uint32_t>(at + 16);
    Append32(image, (4u << 12) | 0755u);
    Append32(image, last ? 0 : 16);
    Append32(image, (last ? 0 : childList / 4) << 6 | 1);
    image.insert(image.end(), {'d', 0, 0, 0});
  }
  Put32(image, 0, 0x28cd3d45);
  Put32(image, 44, static_cast<std::uint32_t>(depth + 1));
  Put32(image, 64, (4u << 12) | 0755u);
  Put32(image, 68, depth > 0 ? 16 : 0);
  Put32(image, 72, static_cast<std::uint32_t>(kSuperblockSize / 4) << 6);
  return image;
}

Bytes OverlappingListsImage(std::size_t count) {
  constexpr std::size_t kEntry = 16;  // three words and a four-byte name
  Bytes image(kSuperblockSize, 0);
  // Entry k sits at 76 + 16k; its list starts at the next entry and runs to the last. With three
  // folders, folder 0 lists 32 bytes from 92, folder 1 lists 16 from 108, and folder 2 is empty
  // with offset 0. Four hex digits keep the names distinct up to 65536 folders.
  for (std::size_t k = 0; k < count; ++k) {
    const auto list = static_cast<std::uint32_t>(kSuperblockSize + kEntry * (k + 1));
    Append32(image, (4u << 12) | 0755u);
    Append32(image, static_cast<std::uint32_t>(kEntry * (count - 1 - k)));
    Append32(image, (count - 1 - k > 0 ? list / 4 : 0) << 6 | 1);
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4) image.push_back(static_cast<std::uint8_t>(kHex[(k >> shift) & 0xF]));
  }
  image.resize((image.size() + kPage - 1) / kPage * kPage, 0);
  Put32(image, 0, 0x28cd3d45);
  Put32(image, 4, static_cast<std::uint32_t>(image.size()));
  Put32(image, 44, static_cast<std::uint32_t>(count + 1));
  Put32(image, 64, (4u << 12) | 0755u);
  Put32(image, 68, count > 0 ? static_cast<std::uint32_t>(kEntry) : 0);
  Put32(image, 72, static_cast<std::uint32_t>(kSuperblockSize / 4) << 6);
  return image;
}

Bytes WithFlags(Bytes image, std::uint32_t flags) {
  Put32(image, 8, flags);
  return image;
}

// Undoes the packing of WriteEntry: 1217 >> 6 drops the name length and leaves 19, which times 4
// is offset 76.
std::uint32_t StoredOffset(const Bytes& image, std::size_t pos) {
  std::uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | image[pos + 8 + static_cast<std::size_t>(i)];
  return (word >> 6) * 4;
}

Bytes WithPrefix(const Bytes& image, std::uint32_t firstWord) {
  Bytes out(4096 + image.size(), 0xFF);
  Put32(out, 0, firstWord);
  std::copy(image.begin(), image.end(), out.begin() + 4096);
  return out;
}

}  // namespace corvane::test
