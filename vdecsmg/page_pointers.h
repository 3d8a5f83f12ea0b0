#pragma once
// The pointer table of a file or link: where each of its pages is stored, read the way
// the Linux kernel reads it. Page 0's stored bytes begin right behind the table, page
// k > 0's where pointer k - 1 ends page k - 1; pointer k ends page k. Extraction, the
// listing and the comparison all ask it "page k: start, end, kind".

#include <cstddef>
#include <cstdint>

#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/image_read_buffer.h"

namespace corvane::vdecsmg {

// What the pointers say of a page.
enum class PageKind {
  Stored,     // stored bytes to inflate, all of them inside the image
  Hole,       // stored in 0 bytes
  Overlong,   // stored in more than kMaxStoredPage bytes: damaged data
  Backwards,  // its pointer lies before its start: damage; nothing of the file can be read from here on
  PastEnd,    // its stored bytes run past the end of the image: what is there may be inflated; nothing follows
  NoPointer,  // its pointer lies past the end of the image: nothing of it, nor of what follows, can be read
};

// Whether nothing of the file can be read behind a page of this kind.
constexpr bool EndsFile(PageKind kind) noexcept {
  return kind == PageKind::Backwards || kind == PageKind::PastEnd || kind == PageKind::NoPointer;
}

struct PagePlace {
  PageKind kind = PageKind::Stored;
  std::uint64_t start = 0;    // where its stored bytes begin in the file (0 for NoPointer behind another)
  std::uint64_t end = 0;      // where they end (Backwards: before start; NoPointer: start)
  std::uint64_t pointer = 0;  // where its pointer lies in the file

  // Bytes stored; 0 for a page whose pointer runs backwards or cannot be read.
  std::uint64_t Stored() const noexcept { return end > start ? end - start : 0; }
};

class PagePointers {
 public:
  // The pointers are read through `window`, which ends where the image does; base is
  // where the file system starts in the file. The window is used by nothing else.
  PagePointers(ImageReadBuffer& window, std::uint64_t base) noexcept : window_(window), base_(base) {}

  // Makes the file or link of `entry` the one whose pages are answered.
  void Open(const EntryWords& entry) noexcept {
    table_ = base_ + entry.DataOffset();
    pages_ = entry.PageCount();
  }
  std::size_t Pages() const noexcept { return pages_; }

  // Page k < Pages().
  PagePlace Page(std::size_t k);

 private:
  ImageReadBuffer& window_;
  std::uint64_t base_;
  std::uint64_t table_ = 0;
  std::size_t pages_ = 0;
};

}  // namespace corvane::vdecsmg
