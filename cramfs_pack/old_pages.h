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
#include "vdecsmg/image_window.h"
#include "vdecsmg/page_pointers.h"

struct libdeflate_decompressor;

namespace corvane::cramfs_pack {

// Pointers are read through a small window, which one read fills with a file's whole
// table or a few of them; each page is read on its own, wherever it lies, so that no order
// of the old image's data costs more than one read a page.
class OldPages {
 public:
  static constexpr std::size_t kWindowSize = 8 << 10;

  // The image at path, its file system starting at base and ending at end.
  OldPages(const std::filesystem::path& image, std::uint64_t base, std::uint64_t end);

  // Makes the pages of the file or link entry the ones asked for.
  void Open(const vdecsmg::EntryWords& entry);
  std::size_t Pages() const noexcept { return pointers_.Pages(); }
  // The bytes of the file page k holds when it is whole: 4096, or what is left of the file.
  std::size_t Share(std::size_t k) const noexcept;
  // Copies page k's stored bytes to out (room for kMaxStoredPage bytes) and returns their
  // count, 0 for a page stored in 0 bytes (a page of zeros); none when its pointers do not
  // place it inside the image.
  std::optional<std::size_t> Read(std::size_t k, std::uint8_t* out);
  // What the entry's data takes in the image: its pointer table and its pages.
  std::uint64_t StoredBytes(const vdecsmg::EntryWords& entry);

 private:
  platform::File file_;
  std::unique_ptr<std::uint8_t[]> area_;
  vdecsmg::ImageWindow window_;
  vdecsmg::PagePointers pointers_;
  std::uint32_t size_ = 0;  // of the entry opened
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
