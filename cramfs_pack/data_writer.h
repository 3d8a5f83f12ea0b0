#pragma once
// Lays out the data of files and links behind the entry lists as their pages come
// back compressed: for each, its pointer table (one end offset per page), its pages'
// zlib streams, and padding to a multiple of 4. Keeps the CRC-32 of all it writes,
// pointer tables included, though those are patched in after their pages.

#include <cstdint>
#include <span>
#include <vector>

#include "cramfs_pack/image_output.h"
#include "cramfs_pack/pack_tree.h"
#include "cramfs_pack/page_pipeline.h"
#include "platform/report.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::cramfs_pack {

// Pages of data a node stores: its file's or its link target's bytes in 4096-byte pages.
std::uint64_t PagesOf(const PackNode& node) noexcept;

class DataWriter {
 public:
  // totalPages: pages that will be written, for the progress percentage.
  DataWriter(ImageOutput& out, PackTree& tree, std::uint64_t totalPages, const ProgressFn& progress);

  // The next page in data order.
  void Page(const PagePipeline::PageTag& tag, std::span<const std::uint8_t> stream);
  // Pads the file system to whole 4096-byte blocks; returns its size.
  std::uint64_t Finish();

  std::uint32_t Crc() const noexcept { return crc_; }
  std::uint64_t Length() const noexcept { return length_; }  // bytes written from where data starts
  std::uint64_t Pages() const noexcept { return pages_; }

 private:
  void Stream(std::span<const std::uint8_t> bytes);
  void CheckRoom(std::uint32_t node) const;

  ImageOutput& out_;
  PackTree& tree_;
  std::uint64_t totalPages_;
  const ProgressFn& progress_;
  int shown_ = -1;  // the last percentage reported
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t pages_ = 0;
  // The node being written.
  std::vector<std::uint8_t> table_;
  std::uint32_t pagesCrc_ = 0;
  std::uint64_t pagesLength_ = 0;
};

}  // namespace corvane::cramfs_pack
