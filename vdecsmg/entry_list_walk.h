#pragma once
// The walk over the entry lists of a CRAMFS tree, for extraction and the listing alike:
// the lists being walked, innermost last, each read entry by entry through a window over
// the image, and the guard that keeps the bytes of one list from being walked twice.
// In a sound image no two lists overlap. In a crafted one a directory may hold its own
// list, or that of a folder it lies in, and the walk would never end; or each folder's
// list may start a few entries into the one before, so that every list is new but the
// same entries are walked again and again (a 64 KiB image would list billions of them).
// A list that overlaps one walked or being walked is not walked, so every byte of the
// image is read as an entry at most once. The lists are kept here, not on the call stack,
// so that a deliberately deep image cannot exhaust the stack.
//
// Each list carries a Tag of the caller's: what it needs to know of the directory
// whose list it is (its path, its place in the output).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/image_read_buffer.h"

namespace corvane::vdecsmg {

// The entry at the start of `bytes` (its entry list from there on), named up to the
// first NUL byte of its name's storage. Returns the bytes it takes up, or 0 when
// `bytes` ends before its words or its name do.
inline std::size_t ReadListedEntry(std::span<const std::uint8_t> bytes, TFSEntry& entry) {
  if (bytes.size() < kEntryWordsSize) return 0;
  static_cast<EntryWords&>(entry) = EntryWords::FromBytes(bytes.data());
  const std::size_t storage = entry.NameLength();
  if (bytes.size() < kEntryWordsSize + storage) return 0;
  const auto* name = reinterpret_cast<const char*>(bytes.data() + kEntryWordsSize);
  const void* nul = std::memchr(name, 0, storage);
  entry.Name.assign(name, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : storage);
  return kEntryWordsSize + storage;
}

// Names that would leave the folder they are listed in, or name no new entry in it.
inline bool IsSafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

template <typename Tag>
class EntryListWalk {
 public:
  enum class Guard {
    Fresh,   // may be walked
    Loop,    // overlaps the list of a directory being walked: the directory lies in itself
    Repeat,  // overlaps a list walked already
  };
  enum class Step {
    Entry,         // the next entry of the innermost list
    End,           // the list has no more entries
    CutShort,      // the next entry runs past the end of the list
    PastImageEnd,  // the next entry runs past the end of the image: the image is cut short
  };

  // base: where the file system starts in the image.
  EntryListWalk(ImageReadBuffer& lists, std::uint64_t base) noexcept : window_(lists), base_(base) {}

  // Whether the entry list of the directory dir may be walked: whether it shares no byte
  // with a list walked or being walked. An empty list always may: there is nothing in it.
  Guard Check(const EntryWords& dir) const {
    if (dir.Size() == 0) return Guard::Fresh;
    const std::uint64_t start = dir.DataOffset(), end = start + dir.Size();
    // The lists walked never overlap one another: only the one that begins last before
    // `start` and the first one that begins inside [start, end) can share bytes with it.
    auto after = walked_.lower_bound(start);
    if (after != walked_.begin()) {
      auto before = std::prev(after);
      if (before->second.end > start) return before->second.open ? Guard::Loop : Guard::Repeat;
    }
    if (after != walked_.end() && after->first < end) return after->second.open ? Guard::Loop : Guard::Repeat;
    return Guard::Fresh;
  }

  // Begins the list of dir, which Check found Fresh and which is not empty, as the innermost one.
  void Enter(const EntryWords& dir, Tag tag) {
    const std::uint64_t offset = dir.DataOffset();
    auto walked = walked_.insert_or_assign(offset, Walked{offset + dir.Size(), true}).first;
    open_.push_back({walked, offset, offset + dir.Size(), std::move(tag)});
  }

  // Reads the next entry of the innermost list into child. Stays in the list whatever it finds.
  Step Next(TFSEntry& child) {
    List& list = open_.back();
    if (list.next >= list.end) return Step::End;
    const std::uint64_t most = std::min<std::uint64_t>(list.end - list.next, kEntryWordsSize + kMaxNameLength);
    std::span<const std::uint8_t> bytes = window_.View(base_ + list.next, most);
    const std::size_t taken = ReadListedEntry(bytes, child);
    if (taken == 0) return bytes.size() < most ? Step::PastImageEnd : Step::CutShort;
    list.next += taken;
    return Step::Entry;
  }

  // Leaves the innermost list: it is walked.
  void Leave() {
    open_.back().walked->second.open = false;
    open_.pop_back();
  }

  bool Empty() const noexcept { return open_.empty(); }
  std::size_t Depth() const noexcept { return open_.size(); }
  // The tag of the list depth levels below the outermost (0), and of the innermost one.
  Tag& TagAt(std::size_t depth) noexcept { return open_[depth].tag; }
  Tag& Innermost() noexcept { return open_.back().tag; }
  const Tag& Innermost() const noexcept { return open_.back().tag; }
  // Where in the image the innermost list's next entry lies.
  std::uint64_t NextPosition() const noexcept { return base_ + open_.back().next; }

 private:
  struct Walked {
    std::uint64_t end;  // where the list ends, from the start of the file system
    bool open;          // still being walked
  };
  using WalkedLists = std::map<std::uint64_t, Walked>;  // by where each list starts

  struct List {
    typename WalkedLists::iterator walked;
    std::uint64_t next;  // the next entry to read, from the start of the file system
    std::uint64_t end;
    Tag tag;
  };

  ImageReadBuffer& window_;
  std::uint64_t base_;
  std::vector<List> open_;
  WalkedLists walked_;
};

}  // namespace corvane::vdecsmg
