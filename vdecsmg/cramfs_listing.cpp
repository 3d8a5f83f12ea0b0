/*
 * Turns a CRAMFS image into a flat CramfsListing without extracting it. ListCramfsImage opens the
 * superblock, has the CRC checked, then lets Lister walk the entry lists from the root down; an
 * entry is added after the folder it lies in and holds that folder's index as its parent. Damage
 * met on the way becomes a problem in the listing and the walk goes on, while an image that
 * OpenCramfs refuses throws NoCramfsError. Paths and sorted folder contents are worked out
 * afterwards from the parent indices, by PathOf, PathMaker and ListedFolders. LinkTargetReader
 * serves the walk, which checks links with it, and callers that show a target later.
 */
#include "vdecsmg/cramfs_listing.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/escape.h"
#include "platform/file.h"
#include "platform/hex_text.h"
#include "platform/path_text.h"
#include "vdecsmg/block_inflater.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/entry_list_walk.h"
#include "vdecsmg/image_read_buffer.h"
#include "vdecsmg/page_pointers.h"
#include "vdecsmg/report_limit.h"

namespace corvane::vdecsmg {
namespace {

// A read window over the entry lists; the CRC is computed through the same buffer before
// it. Kept small: the listing reads little, and a fuzzer runs it tens of thousands of times.
constexpr std::size_t kWindowSize = 32 << 10;
constexpr std::size_t kBufferSize = 2 * kWindowSize;

// offset is none where a problem has no single place in the file, such as a count of problems left
// out.
void AddProblem(CramfsListing& listing, CramfsCheck check, std::optional<std::uint64_t> offset, std::string text) {
  listing.problems.push_back({check, offset, std::move(text)});
}

// CRC-32 of the Size bytes of the file system with the CRC field taken as 0.
void CheckCrc(platform::File& file, CramfsListing& listing, std::uint8_t* buffer) {
  const CramfsSuperblock& super = listing.superblock;
  // Without the version 2 flag neither Crc nor Size means anything; computedCrc then stays unset,
  // as it does on the early returns below.
  if (!super.HasCrc()) return;
  // Past this check the first chunk read below holds at least the 76 bytes of the superblock, so
  // the CRC field lies whole inside it.
  if (super.Size < kSuperblockSize) {
    AddProblem(listing, CramfsCheck::SuperblockSize, listing.base + offsetof(CramfsSuperblock, Size),
               "the superblock gives the file system " + std::to_string(super.Size) +
                   " bytes, fewer than the superblock itself: its CRC cannot be checked");
    return;
  }
  if (listing.base + super.Size > listing.fileSize) {
    AddProblem(listing, CramfsCheck::CutShort, listing.fileSize,
               "the superblock gives the file system " + std::to_string(super.Size) +
                   " bytes, but the file holds only " + std::to_string(listing.fileSize - listing.base) +
                   " from offset " + std::to_string(listing.base) +
                   ": the image is cut short and its CRC cannot be checked");
    return;
  }
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t done = 0; done < super.Size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, super.Size - done));
    // The bytes were within the image's end a moment ago, so a short read means that the file
    // changed, not that the image is cut short.
    if (file.ReadAt(listing.base + done, buffer, n) < n) {
      AddProblem(listing, CramfsCheck::ChangedWhileRead, std::nullopt, "the file shrank while its CRC was computed");
      return;
    }
    // Zeroed in the buffer only, and before the chunk is summed: the stored CRC was made with its
    // own field as 0.
    if (done == 0) std::memset(buffer + kCrcOffset, 0, sizeof(std::uint32_t));
    crc = crc32(crc, buffer, static_cast<uInt>(n));
    done += n;
  }
  listing.computedCrc = static_cast<std::uint32_t>(crc);
  if (!listing.CrcMatches())
    AddProblem(listing, CramfsCheck::Crc, listing.base + kCrcOffset,
               "CRC mismatch: the superblock holds " + platform::HexText(super.Crc) + ", the image sums to " +
                   platform::HexText(*listing.computedCrc));
}

// Kinds of problem, each shown a few times and then counted (ReportLimit): the check and
// how the count names them.
struct Kind {
  CramfsCheck check;
  const char* plural;
};
constexpr Kind kInvalidName{CramfsCheck::InvalidName, "invalid names"};
constexpr Kind kOverlap{CramfsCheck::EntryListOverlap, "overlapping entry lists"};
constexpr Kind kListPastEnd{CramfsCheck::EntryListPastEnd, "entry lists past the end"};
constexpr Kind kListCutShort{CramfsCheck::EntryListCutShort, "entry lists cut short"};
constexpr Kind kPathTooLong{CramfsCheck::PathTooLong, "paths too long"};
constexpr Kind kBadLink{CramfsCheck::DamagedLink, "damaged links"};
// Run looks up the counts of left-out problems here by check name. A Kind passed to Problem but
// absent from this table would lose its count without a word.
constexpr Kind kKinds[] = {kInvalidName, kOverlap, kListPastEnd, kListCutShort, kPathTooLong, kBadLink};

class Lister {
 public:
  Lister(platform::File& file, CramfsListing& listing, std::uint8_t* buffer)
      : listing_(listing),
        lists_(file, listing.fileSize, {buffer, kWindowSize}),
        walk_(lists_, listing.base),
        targets_(file, listing) {}

  // Depth first: when Add opens a folder, its list becomes the innermost and is read before the
  // rest of its parent's. Each turn takes one step in the innermost list, which is left at its end
  // or at damage, and the parent's list then goes on.
  void Run() {
    // The root has no name and no entry list holds it; its words lie in the superblock. It becomes
    // entry 0 and its own parent, which is why climbs through parents stop at 0.
    Add(TFSEntry{listing_.superblock.Root, {}}, 0, 0, listing_.base + offsetof(CramfsSuperblock, Root));
    TFSEntry child;
    while (!walk_.Empty()) {
      const Folder folder = walk_.Innermost();
      // Taken before Next moves on, so that the new entry, or a problem with it, carries the place
      // where this step began.
      const std::uint64_t at = walk_.NextPosition();
      switch (walk_.Next(child)) {
        case Walk::Step::Entry: break;
        case Walk::Step::CutShort:
          // Set outside Problem, which may leave the text out: the folder must be marked even when
          // its problem is only counted.
          listing_.entries[folder.index].listDamaged = true;
          Problem(kListCutShort, at, [&] {
            return EscapedPathOf(folder.index) + ": its entry list is cut short at offset " +
                   std::to_string(walk_.NextPosition());
          });
          walk_.Leave();
          continue;
        // A list that starts inside the image but runs over its end counts as cut short;
        // kListPastEnd is for one that starts beyond the end, which Open finds.
        case Walk::Step::PastImageEnd:
          listing_.entries[folder.index].listDamaged = true;
          Problem(kListCutShort, at, [&] {
            return EscapedPathOf(folder.index) + ": its entry list runs past the end of the file at offset " +
                   std::to_string(walk_.NextPosition());
          });
          [[fallthrough]];
        case Walk::Step::End: walk_.Leave(); continue;
      }
      // A skipped entry is never added, so if it is a folder its list is not opened and nothing
      // below it is listed either.
      if (!IsSafeName(child.Name)) {
        Problem(kInvalidName, at, [&] {
          return "skipped an entry named \"" + platform::EscapeForMessage(child.Name) + "\" in " +
                 EscapedPathOf(folder.index);
        });
        continue;
      }
      // Counted without the leading slash, and without a separator for what lies in the root:
      // "etc" is 3, "motd" inside it 3 + 1 + 4 = 8. The longest length let through is 4094, which
      // with the slash and the NUL makes 4096.
      const std::size_t length = folder.pathLength + (folder.index == 0 ? 0 : 1) + child.Name.size();
      // As extraction does: a path the host cannot take is no entry a tree can hold.
      if (length + 1 >= kMaxPath) {
        Problem(kPathTooLong, at, [&] {
          return "skipped " + ShownPath(listing_.PathOf(folder.index), child.Name) + ": the path is longer than " +
                 std::to_string(kMaxPath - 1) + " bytes; what lies below it is not listed";
        });
        continue;
      }
      Add(child, folder.index, length, at);
    }
    // Only after the walk are the counts final. ReportLimit knows a kind by its check name alone,
    // so the name is matched back to its Kind for the plural.
    limit_.ForEachLeftOut([&](const std::string& check, std::uint64_t count) {
      for (const Kind& kind : kKinds)
        if (check == CheckName(kind.check))
          AddProblem(listing_, kind.check, std::nullopt, kind.plural + (": " + ReportLimit::MoreLikeIt(count)));
    });
  }

 private:
  // What each list being walked needs of its folder: no path, which would make a deep
  // tree cost its depth for every level.
  struct Folder {
    std::uint32_t index;     // in entries
    std::size_t pathLength;  // of its path from the root
  };
  using Walk = EntryListWalk<Folder>;
  // The longest path listed, with its terminating NUL: Linux's PATH_MAX, on every host.
  static constexpr std::size_t kMaxPath = 4096;

  std::string EscapedPathOf(std::size_t index) const { return EscapedEntryPath(listing_.PathOf(index)); }
  static std::string ShownPath(const std::string& folder, const std::string& name) {
    return EscapedEntryPath(folder.empty() ? name : folder + "/" + name);
  }

  // entry must not refer into listing_.entries, since push_back may move them. pathLength is that
  // of the entry itself and is kept only for a folder that gets opened.
  void Add(const TFSEntry& entry, std::uint32_t parent, std::size_t pathLength, std::uint64_t position) {
    const auto index = static_cast<std::uint32_t>(listing_.entries.size());
    listing_.entries.push_back({entry, parent, false, position});
    if (entry.FileType() == kTypeSymlink) CheckTarget(index);
    if (entry.FileType() == kTypeDirectory) Open(index, pathLength);
  }

  void Open(std::uint32_t index, std::size_t pathLength) {
    const TFSEntry& entry = listing_.entries[index].entry;
    // An empty folder has no entry list, so its data offset is not looked at and it is no damage.
    if (entry.Size() == 0) return;
    const std::uint64_t position = listing_.base + entry.DataOffset();
    // Folders in an image may point at the same list, or at one they lie in themselves. Walking
    // the latter would never end, so only a list that overlaps none seen before is entered.
    const Walk::Guard guard = walk_.Check(entry);
    if (guard != Walk::Guard::Fresh) {
      listing_.entries[index].listDamaged = true;
      Problem(kOverlap, position, [&] {
        return EscapedPathOf(index) + ": its entry list at " + std::to_string(position) +
               (guard == Walk::Guard::Loop ? " overlaps that of a folder it lies in (a loop)"
                                           : " overlaps one listed already") +
               "; not listed";
      });
      return;
    }
    if (position >= listing_.fileSize) {
      listing_.entries[index].listDamaged = true;
      Problem(kListPastEnd, position, [&] {
        return EscapedPathOf(index) + ": its entry list at " + std::to_string(position) +
               " lies past the end of the file";
      });
      return;
    }
    walk_.Enter(entry, {index, pathLength});
  }

  // Reads the link's target to see that it is whole; it is read again where it is shown.
  void CheckTarget(std::uint32_t index) {
    const TFSEntry& entry = listing_.entries[index].entry;
    const std::uint64_t at = listing_.base + entry.DataOffset();
    // A link can be reported twice: once for damage in its first page and once for a size over
    // 4096.
    const std::string damage = targets_.Read(entry).damage;
    if (!damage.empty()) Problem(kBadLink, at, [&] { return EscapedPathOf(index) + ": " + damage; });
    if (entry.Size() > kPageSize)
      Problem(kBadLink, at, [&] {
        return EscapedPathOf(index) + ": the link's target is " + std::to_string(entry.Size()) +
               " bytes long; only its first page is shown";
      });
  }

  // The text is made only for problems that are shown.
  template <typename MakeText>
  void Problem(const Kind& kind, std::uint64_t offset, MakeText&& text) {
    // The check's name is the key that Admit counts under, so kinds sharing a name would share one
    // limit.
    if (limit_.Admit(std::string(CheckName(kind.check)))) AddProblem(listing_, kind.check, offset, text());
  }

  CramfsListing& listing_;
  // Declared before walk_, which is constructed over it.
  ImageReadBuffer lists_;
  Walk walk_;
  LinkTargetReader targets_;
  ReportLimit limit_;
};

}  // namespace

// The order of the members matters: window is built over buffer, and pointers over window. The
// reader has a window of its own, so checking a link during the walk leaves the Lister's window on
// the entry lists alone.
struct LinkTargetReader::Parts {
  Parts(platform::File& file, const CramfsListing& listing)
      : window(file, listing.fileSize, {buffer.data(), kWindowSize}), pointers(window, listing.base) {}

  std::array<std::uint8_t, kWindowSize> buffer;
  std::array<std::uint8_t, kPageSize> page;
  ImageReadBuffer window;
  PagePointers pointers;  // read through window: a link's first pointer, then its page
  BlockInflater inflater;
};

LinkTargetReader::LinkTargetReader(platform::File& file, const CramfsListing& listing)
    : parts_(std::make_unique<Parts>(file, listing)) {}

// Defined here because unique_ptr needs the whole of Parts to delete it.
LinkTargetReader::~LinkTargetReader() = default;

// Gives what text could be read along with the damage, if there is any; an empty damage means that
// the target is whole as far as its first page goes.
LinkTargetReader::Target LinkTargetReader::Read(const EntryWords& link) {
  if (link.Size() == 0) return {{}, "a symbolic link without a target"};
  Parts& p = *parts_;
  p.pointers.Open(link);
  const PagePlace place = p.pointers.Page(0);
  if (place.kind == PageKind::NoPointer) return {{}, "the link's data lies past the end of the file"};
  // Stays as constructed for a page that is overlong or stored in 0 bytes, as neither is inflated.
  BlockInflater::Result block;
  if (place.kind == PageKind::Overlong)
    block.damage =
        "a page stored in " + std::to_string(place.Stored()) + " bytes, more than " + std::to_string(kMaxStoredPage);
  else if (place.Stored() > 0)
    block = p.inflater.Inflate(p.window.View(place.start, place.Stored()), p.page.data());
  // A link of 9 bytes wants 9, one of 5000 wants 4096. If the page then delivers only 5 of the 9,
  // those 5 are returned with a damage text; bytes beyond what is wanted are dropped.
  const std::size_t wanted = std::min<std::size_t>(link.Size(), kPageSize);
  Target target{std::string(reinterpret_cast<const char*>(p.page.data()), std::min(block.delivered, wanted)), {}};
  if (!block.damage.empty())
    target.damage = "the link's target is damaged (" + block.damage + ")";
  else if (block.delivered < wanted)
    target.damage = "the link's target holds " + std::to_string(block.delivered) + " bytes, its size says " +
                    std::to_string(link.Size());
  return target;
}

// Climbs from the entry to the root, then joins the names in reverse: for "motd" in "etc" the
// chain is motd, etc and the path "etc/motd". The climb ends because a parent is listed before its
// children. The root's path is empty, and no path starts with a slash.
std::string CramfsListing::PathOf(std::size_t index) const {
  std::vector<std::size_t> chain;
  for (std::size_t at = index; at != 0; at = entries[at].parent) chain.push_back(at);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += entries[*it].entry.Name;
  }
  return path;
}

// Keeps the last path and, in folders_, the folders on the way to it, each with the length of its
// path, so that entries asked for in listing order cost little more than their names. The string
// returned is overwritten by the next call.
const std::string& PathMaker::PathOf(std::size_t index) {
  const auto& entries = listing_.entries;
  const std::size_t parent = entries[index].parent;
  if (index == 0) {
    folders_.assign(1, {0, 0});
    path_.clear();
    return path_;
  }
  while (!folders_.empty() && folders_.back().first != parent) folders_.pop_back();
  if (folders_.empty()) {
    // A folder not on the way to the entry before: the way to this one, from the root.
    std::vector<std::size_t> chain;
    for (std::size_t at = parent; at != 0; at = entries[at].parent) chain.push_back(at);
    path_.clear();
    folders_.assign(1, {0, 0});
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!path_.empty()) path_ += '/';
      path_ += entries[*it].entry.Name;
      folders_.emplace_back(*it, path_.size());
    }
  }
  // What is left on top of folders_ is the parent, and path_ still begins with its path. After
  // "etc/init.d/rc" the stack holds lengths 0, 3 and 10; for "etc/motd" the 10 is popped and path_
  // is cut to "etc".
  path_.resize(folders_.back().second);
  if (!path_.empty()) path_ += '/';
  path_ += entries[index].entry.Name;
  // Its children are likely to be asked for next and will find it on top.
  if (entries[index].entry.FileType() == kTypeDirectory) folders_.emplace_back(index, path_.size());
  return path_;
}

// Groups the entries by folder with a counting sort: the children of folder f are
// sorted_[start_[f]] up to sorted_[start_[f + 1]]. With 1 "etc" in the root, 2 "motd" in etc and 3
// "bin" in the root, the counts 0, 2, 1, 0, 0 add up to starts 0, 2, 3, 3, 3, and sorted_ becomes
// 3, 1, 2 once names are sorted.
ListedFolders::ListedFolders(const CramfsListing& listing) : listing_(listing) {
  const auto& entries = listing.entries;
  start_.assign(entries.size() + 1, 0);
  // Starts at 1, as the root is its own parent and would be counted as its own child.
  for (std::size_t i = 1; i < entries.size(); ++i) ++start_[entries[i].parent + 1];
  for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
  sorted_.resize(entries.empty() ? 0 : entries.size() - 1);
  // A copy to advance while filling, since start_ must keep the beginnings.
  std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
  for (std::size_t i = 1; i < entries.size(); ++i) sorted_[next[entries[i].parent]++] = static_cast<std::uint32_t>(i);
  // Stable, so entries of one folder with the same name keep their listing order and Find returns
  // the first of them.
  for (std::size_t folder = 0; folder < entries.size(); ++folder)
    std::stable_sort(sorted_.begin() + start_[folder], sorted_.begin() + start_[folder + 1],
                     [&](std::uint32_t x, std::uint32_t y) { return entries[x].entry.Name < entries[y].entry.Name; });
}

// folder must be an index in the listing. An entry without children, a file included, gives an
// empty span; the span points into sorted_ and lives no longer than it.
std::span<const std::uint32_t> ListedFolders::Children(std::size_t folder) const noexcept {
  return std::span<const std::uint32_t>(sorted_).subspan(start_[folder], start_[folder + 1] - start_[folder]);
}

std::optional<std::uint32_t> ListedFolders::Find(std::size_t folder, std::string_view name) const {
  const std::span<const std::uint32_t> children = Children(folder);
  // Needs the same byte order of names that the constructor sorted by. The search stops at the
  // first name not less than the one wanted, which may be another name, hence the comparison after
  // it.
  const auto at = std::lower_bound(children.begin(), children.end(), name, [&](std::uint32_t x, std::string_view n) {
    return std::string_view(listing_.entries[x].entry.Name) < n;
  });
  if (at == children.end() || listing_.entries[*at].entry.Name != name) return std::nullopt;
  return *at;
}

// Names must stay distinct: Lister counts problems under them and finds the Kind again by them.
std::string_view CheckName(CramfsCheck check) {
  switch (check) {
    case CramfsCheck::SuperblockSize: return "superblock-size";
    case CramfsCheck::CutShort: return "cut-short";
    case CramfsCheck::ChangedWhileRead: return "changed-while-read";
    case CramfsCheck::Crc: return "crc";
    case CramfsCheck::InvalidName: return "invalid-name";
    case CramfsCheck::EntryListOverlap: return "entry-list-overlap";
    case CramfsCheck::EntryListPastEnd: return "entry-list-past-end";
    case CramfsCheck::EntryListCutShort: return "entry-list-cut-short";
    case CramfsCheck::PathTooLong: return "path-too-long";
    case CramfsCheck::DamagedLink: return "damaged-link";
    case CramfsCheck::DamagedPage: return "damaged-page";
    case CramfsCheck::NotCramfs: return "cramfs";
  }
  return "unknown";
}

// Listing paths carry no leading slash, so the root's empty path shows as "/".
std::string EscapedEntryPath(const std::string& path) { return platform::EscapeForMessage("/" + path); }

std::vector<std::string> CramfsListing::ProblemTexts() const {
  std::vector<std::string> texts;
  for (const ListingProblem& problem : problems) texts.push_back(problem.text);
  return texts;
}

CramfsListing ListCramfsImage(platform::File& file, std::uint64_t start, std::uint64_t end,
                              const std::filesystem::path& name) {
  CramfsListing listing;
  // The end of the image inside the file, not the file's length: the bounds checks compare offsets
  // counted from the start of the file, and must not run into what lies behind the image.
  listing.fileSize = end;

  const OpenedCramfs opened = OpenCramfs(file, start, end);
  if (opened.refusal) throw NoCramfsError(RefusalText(*opened.refusal, name), *opened.refusal);
  listing.base = opened.base;
  listing.superblock = opened.superblock;

  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  CheckCrc(file, listing, buffer.get());
  Lister(file, listing, buffer.get()).Run();
  return listing;
}

// The file is open only during this call; reading link targets again later takes a file opened by
// the caller.
CramfsListing ListCramfsImage(const std::filesystem::path& image) {
  platform::File file = platform::File::OpenRead(image);
  return ListCramfsImage(file, 0, file.Size(), image);
}

}  // namespace corvane::vdecsmg
