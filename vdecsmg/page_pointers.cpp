/*
 * Works out where a page's stored bytes begin and end from the pointer before it and its own, and
 * sorts the result into a kind.
 */
#include "vdecsmg/page_pointers.h"

#include <span>

namespace corvane::vdecsmg {

PagePlace PagePointers::Page(std::size_t k) {
  PagePlace place;
  place.pointer = table_ + k * kPointerSize;
  // Pointer k - 1 (which starts the page) and pointer k (which ends it) in one view.
  const std::uint64_t first = k == 0 ? place.pointer : place.pointer - kPointerSize;
  const std::size_t wanted = k == 0 ? kPointerSize : 2 * kPointerSize;
  const std::span<const std::uint8_t> pointers = window_.View(first, wanted);
  if (k == 0) {
    // Page 0 has no pointer before it, so it starts where the table ends: a table at 200 with 3
    // four-byte pointers starts it at 212.
    place.start = table_ + pages_ * kPointerSize;
  } else if (pointers.size() >= kPointerSize) {
    place.start = base_ + LoadLittle32(pointers.data());
  }
  if (pointers.size() < wanted) {
    place.kind = PageKind::NoPointer;
    place.end = place.start;
    return place;
  }
  place.end = base_ + LoadLittle32(pointers.data() + wanted - kPointerSize);
  // Tested first because the unsigned subtraction below would wrap for a page that runs backwards.
  if (place.end < place.start)
    place.kind = PageKind::Backwards;
  else if (place.end == place.start)
    place.kind = PageKind::Hole;
  else if (place.end - place.start > kMaxStoredPage)
    place.kind = PageKind::Overlong;
  else if (place.end > window_.End())
    place.kind = PageKind::PastEnd;
  return place;
}

}  // namespace corvane::vdecsmg
