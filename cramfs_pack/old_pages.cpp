#include "cramfs_pack/old_pages.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace corvane::cramfs_pack {

using vdecsmg::kPageSize;

OldPages::OldPages(const std::filesystem::path& image, std::uint64_t base, std::uint64_t end)
    : file_(platform::File::OpenRead(image)),
      area_(std::make_unique_for_overwrite<std::uint8_t[]>(kWindowSize)),
      window_(file_, end, {area_.get(), kWindowSize}),
      pointers_(window_, base) {}

void OldPages::Open(const vdecsmg::EntryWords& entry) {
  pointers_.Open(entry);
  size_ = entry.Size();
}

std::size_t OldPages::Share(std::size_t k) const noexcept {
  return static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, size_ - std::uint64_t{k} * kPageSize));
}

std::optional<std::size_t> OldPages::Read(std::size_t k, std::uint8_t* out) {
  const vdecsmg::PagePlace place = pointers_.Page(k);
  if (place.Kind == vdecsmg::PageKind::Hole) return 0;
  if (place.Kind != vdecsmg::PageKind::Stored) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(place.Stored());
  if (file_.ReadAt(place.Start, out, length) != length) return std::nullopt;  // the file shrank
  return length;
}

std::uint64_t OldPages::StoredBytes(const vdecsmg::EntryWords& entry) {
  Open(entry);
  std::uint64_t bytes = Pages() * vdecsmg::kPointerSize;
  for (std::size_t k = 0; k < Pages(); ++k) {
    const vdecsmg::PagePlace place = pointers_.Page(k);
    if (vdecsmg::EndsFile(place.Kind)) break;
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
  if (libdeflate_zlib_decompress_ex(inflater_, stored.data(), stored.size(), inflated_.get(), room, &in, &out) !=
      LIBDEFLATE_SUCCESS)
    return false;
  return in == stored.size() && out == page.size() && std::memcmp(inflated_.get(), page.data(), out) == 0;
}

}  // namespace corvane::cramfs_pack
