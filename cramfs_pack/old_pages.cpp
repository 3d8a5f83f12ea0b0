/*
 * Fetches the stored pages of one old entry at a time and tests whether such bytes reproduce a new
 * page. Open must come before Share or Read, as it sets the pointer table, the data's end and the
 * data window they use. Reading in page order goes through that window; any other place costs a
 * read of its own.
 */
#include "cramfs_pack/old_pages.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace corvane::cramfs_pack {

using vdecsmg::kPageSize;

// Both windows are cut from area_, which therefore must be declared, and so allocated, before
// them.
OldPages::OldPages(const std::filesystem::path& image, std::uint64_t base, std::uint64_t end)
    : file_(platform::File::OpenRead(image)),
      end_(end),
      area_(std::make_unique_for_overwrite<std::uint8_t[]>(kPointerWindow + kDataWindow)),
      pointerWindow_(file_, end, {area_.get(), kPointerWindow}),
      pointers_(pointerWindow_, base) {}

void OldPages::Open(const vdecsmg::EntryWords& entry) {
  pointers_.Open(entry);
  size_ = entry.Size();
  dataEnd_ = 0;
  if (Pages() > 0) {
    const vdecsmg::PagePlace first = pointers_.Page(0);
    const vdecsmg::PagePlace last = pointers_.Page(Pages() - 1);
    next_ = first.start;
    // An end of 0 makes Read refuse every stored page when the last one has no pointer; otherwise
    // the data is cut at the image's end.
    dataEnd_ = std::min(last.kind == vdecsmg::PageKind::NoPointer ? 0 : last.end, end_);
  }
  dataWindow_.emplace(file_, dataEnd_, std::span<std::uint8_t>(area_.get() + kPointerWindow, kDataWindow));
}

std::size_t OldPages::Share(std::size_t k) const noexcept {
  // For a size of 10000, page 2 holds 10000 - 8192 = 1808 bytes. k must be below Pages(), or the
  // subtraction wraps.
  return static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, size_ - std::uint64_t{k} * kPageSize));
}

std::optional<std::size_t> OldPages::Read(std::size_t k, std::uint8_t* out, std::size_t room) {
  const vdecsmg::PagePlace place = pointers_.Page(k);
  const bool inTurn = place.start == next_;
  // Moved on even when this page is a hole or is refused below, so the next one is judged against
  // where this one ended.
  next_ = place.end;
  if (place.kind == vdecsmg::PageKind::Hole) return 0;
  if (place.kind != vdecsmg::PageKind::Stored || place.Stored() > room || place.end > dataEnd_) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(place.Stored());
  if (!inTurn) return file_.ReadAt(place.start, out, length) == length ? std::optional(length) : std::nullopt;
  const std::span<const std::uint8_t> stored = dataWindow_->View(place.start, length);
  if (stored.size() != length) return std::nullopt;  // the file shrank
  std::memcpy(out, stored.data(), length);
  return length;
}

std::uint64_t OldPages::StoredBytes(const vdecsmg::EntryWords& entry) {
  // This replaces the entry opened before, so a caller still reading pages has to open its own
  // again.
  Open(entry);
  std::uint64_t bytes = Pages() * vdecsmg::kPointerSize;
  for (std::size_t k = 0; k < Pages(); ++k) {
    const vdecsmg::PagePlace place = pointers_.Page(k);
    if (vdecsmg::EndsFile(place.kind)) break;
    bytes += place.Stored();
  }
  return bytes;
}

StoredPageMatch::StoredPageMatch()
    : inflater_(libdeflate_alloc_decompressor()), inflated_(std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize)) {
  if (inflater_ == nullptr) throw std::bad_alloc();
}

StoredPageMatch::~StoredPageMatch() { libdeflate_free_decompressor(inflater_); }

bool StoredPageMatch::Gives(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> page) {
  if (stored.empty()) return std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; });
  std::size_t in = 0, out = 0;
  // Room for one byte more than the page: a stream that gives more is no match.
  const std::size_t room = std::min(page.size() + 1, kPageSize);
  // For a page of 100 bytes the room is 101, so a longer stream shows up as a wrong count; for a
  // full page it is 4096, and a longer stream fails for lack of room. The page must not exceed
  // kPageSize.
  if (libdeflate_zlib_decompress_ex(inflater_, stored.data(), stored.size(), inflated_.get(), room, &in, &out) !=
      LIBDEFLATE_SUCCESS)
    return false;
  return in == stored.size() && out == page.size() && std::memcmp(inflated_.get(), page.data(), out) == 0;
}

}  // namespace corvane::cramfs_pack
