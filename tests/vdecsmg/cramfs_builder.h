#pragma once
// A small CRAMFS image builder for hand-made (and deliberately broken) images.
//
// Layout: superblock, then every directory's entry list in pre-order, then every
// file's pointer table and blocks in pre-order. Each node may override what a
// well-behaved mkfs would store, which is how the malicious images are made.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane::test {

struct CramfsNode {
  unsigned type = 8;             // 4 directory, 8 file, 10 symbolic link, anything else special
  std::string name;              // stored as given, NUL-padded to a multiple of 4
  std::optional<unsigned> mode;  // permission bits; default 0755 for a directory, 0644 else
  std::uint16_t uid = 0;         // the owner as stored: 16 bits of user, 8 of group
  std::uint8_t gid = 0;
  std::vector<CramfsNode> children;
  std::vector<Bytes> blocks;            // each block's stored bytes, for files and links
  std::optional<std::uint32_t> size;    // the 24-bit size field; default: list length or content size
  std::optional<std::uint32_t> offset;  // a data offset to store instead of laying out the node's data
  // Changes the block pointers after layout (they end each block, from the file system's start).
  std::function<void(std::vector<std::uint32_t>&)> patchPointers;
};

CramfsNode Dir(std::string name, std::vector<CramfsNode> children);
// A file whose pages are each compressed into one zlib stream.
CramfsNode RegularFile(std::string name, const Bytes& content);
// A file made of the given stored blocks, with the given size field.
CramfsNode RawFile(std::string name, std::uint32_t size, std::vector<Bytes> blocks);
CramfsNode Special(std::string name, unsigned type, std::uint32_t size);

// zlib stream of data (RFC 1950).
Bytes ZlibStream(const Bytes& data, int level = 9);
// A valid zlib stream of data that first holds emptyBlocks empty stored deflate blocks,
// so that its stored length is far larger than what it inflates to.
Bytes PaddedZlibStream(const Bytes& data, std::size_t emptyBlocks);

// The image of the tree under root. fileCount defaults to the number of nodes.
Bytes BuildCramfs(const CramfsNode& root, std::optional<std::uint32_t> fileCount = {});

// A chain of depth nested directories named "d", the deepest one empty.
Bytes DeepChainImage(std::size_t depth);

// count folders, the first one listed by the root, where folder k lists folders k+1 ...
// count-1: every list starts at its own offset, one entry into the one before, so that
// each is new to a guard that only compares offsets. Names are four hex digits; the image
// is padded to a multiple of 4096 bytes (4091 folders: 64 KiB).
Bytes OverlappingListsImage(std::size_t count);

// The data offset stored in the entry that starts at pos of the image.
std::uint32_t StoredOffset(const Bytes& image, std::size_t pos);

// The image with the superblock's flags set to flags.
Bytes WithFlags(Bytes image, std::uint32_t flags);

// The image behind a 4096-byte prefix that begins with the bytes of firstWord.
Bytes WithPrefix(const Bytes& image, std::uint32_t firstWord);

}  // namespace corvane::test
