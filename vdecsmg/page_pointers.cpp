#include "vdecsmg/page_pointers.h"

#include <span>

namespace corvane::vdecsmg {

PagePlace PagePointers::Page(std::size_t k) {
  PagePlace place;
  place.Pointer = table_ + k * kPointerSize;
  // Pointer k - 1 (which starts the page) and pointer k (which ends it) in one view.
  const std::uint64_t first = k == 0 ? place.Pointer : place.Pointer - kPointerSize;
  const std::size_t wanted = k == 0 ? kPointerSize : 2 * kPointerSize;
  const std::span<const std::uint8_t> pointers = window_.View(first, wanted);
  if (k == 0) {
    place.Start = table_ + pages_ * kPointerSize;
  } else if (pointers.size() >= kPointerSize) {
    place.Start = base_ + LoadLittle32(pointers.data());
  }
  if (pointers.size() < wanted) {
    place.Kind = PageKind::NoPointer;
    place.End = place.Start;
    return place;
  }
  place.End = base_ + LoadLittle32(pointers.data() + wanted - kPointerSize);
  if (place.End < place.Start)
    place.Kind = PageKind::Backwards;
  else if (place.End == place.Start)
    place.Kind = PageKind::Hole;
  else if (place.End - place.Start > kMaxStoredPage)
    place.Kind = PageKind::Overlong;
  else if (place.End > window_.End())
    place.Kind = PageKind::PastEnd;
  return place;
}

}  // namespace corvane::vdecsmg
