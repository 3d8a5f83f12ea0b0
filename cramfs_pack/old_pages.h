#pragma once
// Packing like an image keeps that image's stored pages where they still hold what the
// folder holds. OldPages reads them (through the image's own pointer tables, the way
// extraction reads them, never the image whole); StoredPageMatch says whether a stored
// page gives exactly a page of the folder, so that its bytes can go into the new image as
// they are. A page is kept only when its stream inflates, whole and to the byte, to the
// new page: whatever the old image holds, damaged or crafted, nothing else is kept.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "platform/file.h"
#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/image_read_buffer.h"
#include "vdecsmg/page_pointers.h"

struct libdeflate_decompressor;

namespace corvane::cramfs_pack {

// Pointers are read through a window of their own, large enough for the table of the
// largest file, so that the tables of small files one behind the other come in one read.
// An entry's pages lie one behind the other from its table to where its last pointer ends
// them, and are read in turn through a window that ends there; a page that does not start
// where the one before ended (damage, or a crafted image) is read alone. So nothing
// outside the entry's data is read for it, and no page more than once, whatever order or
// overlaps the old image's data has.
class OldPages {
 public:
  static constexpr std::size_t kPointerWindow = (vdecsmg::kMaxSize / vdecsmg::kPageSize + 2) * vdecsmg::kPointerSize;
  static constexpr std::size_t kDataWindow = 256 << 10;  // a few dozen pages a read

  // The image at path, its file system starting at base and ending at end.
  OldPages(const std::filesystem::path& image, std::uint64_t base, std::uint64_t end);

  // Makes the pages of the file or link entry the ones asked for.
  void Open(const vdecsmg::EntryWords& entry);
  std::size_t Pages() const noexcept { return pointers_.Pages(); }
  // The bytes of the file page k holds when it is whole: 4096, or what is left of the file.
  std::size_t Share(std::size_t k) const noexcept;
  // Copies page k's stored bytes to out and returns their count, 0 for a page stored in 0
  // bytes (a page of zeros); none when its pointers do not place it inside the entry's
  // data, or when it takes more than room bytes (no page of 4096 bytes needs that many).
  std::optional<std::size_t> Read(std::size_t k, std::uint8_t* out, std::size_t room);
  // What the entry's data takes in the image: its pointer table and its pages.
  std::uint64_t StoredBytes(const vdecsmg::EntryWords& entry);

 private:
  platform::File file_;
  std::uint64_t end_;
  std::unique_ptr<std::uint8_t[]> area_;  // the pointers' window, then the data's
  vdecsmg::ImageReadBuffer pointerWindow_;
  vdecsmg::PagePointers pointers_;
  // Of the entry opened:
  std::optional<vdecsmg::ImageReadBuffer> dataWindow_;
  std::uint64_t dataEnd_ = 0;  // where its last pointer ends its data
  std::uint64_t next_ = 0;     // where the page after the one read last starts
  std::uint32_t size_ = 0;
};

class StoredPageMatch {
 public:
  StoredPageMatch();
  ~StoredPageMatch();
  StoredPageMatch(const StoredPageMatch&) = delete;
  StoredPageMatch& operator=(const StoredPageMatch&) = delete;

  // Whether stored (a page's stored bytes, none for a page stored in 0 bytes) is one zlib
  // stream, nothing behind it, that inflates to exactly page.
  bool Gives(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> page);

 private:
  libdeflate_decompressor* inflater_ = nullptr;
  std::unique_ptr<std::uint8_t[]> inflated_;
};

}  // namespace corvane::cramfs_pack
