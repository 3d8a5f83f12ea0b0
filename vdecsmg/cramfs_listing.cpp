#include "vdecsmg/cramfs_listing.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/escape.h"
#include "platform/file.h"
#include "platform/hex_text.h"
#include "vdecsmg/block_inflater.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/entry_list_walk.h"
#include "vdecsmg/image_window.h"
#include "vdecsmg/page_pointers.h"
#include "vdecsmg/report_limit.h"

namespace corvane::vdecsmg {
namespace {

// Two read windows and a page; the CRC is computed through the same buffer before them.
// Kept small: the listing reads little, and a fuzzer runs it tens of thousands of times.
constexpr std::size_t kWindowSize = 32 << 10;
constexpr std::size_t kBufferSize = 2 * kWindowSize + kPageSize;

std::string Shown(const std::string& path) { return platform::EscapeForMessage("/" + path); }

void AddProblem(CramfsListing& listing, std::string check, std::optional<std::uint64_t> offset, std::string text) {
  listing.Problems.push_back({std::move(check), offset, std::move(text)});
}

// CRC-32 of the Size bytes of the file system with the CRC field taken as 0.
void CheckCrc(platform::File& file, CramfsListing& listing, std::uint8_t* buffer) {
  const CramfsSuperblock& super = listing.Superblock;
  if (!super.HasCrc()) return;
  if (super.Size < kSuperblockSize) {
    AddProblem(listing, "superblock-size", listing.Base + offsetof(CramfsSuperblock, Size),
               "the superblock gives the file system " + std::to_string(super.Size) +
                   " bytes, fewer than the superblock itself: its CRC cannot be checked");
    return;
  }
  if (listing.Base + super.Size > listing.FileSize) {
    AddProblem(listing, "cut-short", listing.FileSize,
               "the superblock gives the file system " + std::to_string(super.Size) +
                   " bytes, but the file holds only " + std::to_string(listing.FileSize - listing.Base) +
                   " from offset " + std::to_string(listing.Base) +
                   ": the image is cut short and its CRC cannot be checked");
    return;
  }
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t done = 0; done < super.Size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, super.Size - done));
    if (file.ReadAt(listing.Base + done, buffer, n) < n) {
      AddProblem(listing, "changed-while-read", std::nullopt, "the file shrank while its CRC was computed");
      return;
    }
    if (done == 0) std::memset(buffer + kCrcOffset, 0, sizeof(std::uint32_t));
    crc = crc32(crc, buffer, static_cast<uInt>(n));
    done += n;
  }
  listing.ComputedCrc = static_cast<std::uint32_t>(crc);
  if (!listing.CrcMatches())
    AddProblem(listing, "crc", listing.Base + kCrcOffset,
               "CRC mismatch: the superblock holds " + platform::HexText(super.Crc) + ", the image sums to " +
                   platform::HexText(*listing.ComputedCrc));
}

// Kinds of problem, each shown a few times and then counted (ReportLimit): the check's
// name and how the count names them.
struct Kind {
  const char* check;
  const char* plural;
};
constexpr Kind kInvalidName{"invalid-name", "invalid names"};
constexpr Kind kOverlap{"entry-list-overlap", "overlapping entry lists"};
constexpr Kind kListPastEnd{"entry-list-past-end", "entry lists past the end"};
constexpr Kind kListCutShort{"entry-list-cut-short", "entry lists cut short"};
constexpr Kind kPathTooLong{"path-too-long", "paths too long"};
constexpr Kind kBadLink{"damaged-link", "damaged links"};
constexpr Kind kKinds[] = {kInvalidName, kOverlap, kListPastEnd, kListCutShort, kPathTooLong, kBadLink};

class Lister {
 public:
  Lister(platform::File& file, CramfsListing& listing, std::uint8_t* buffer)
      : listing_(listing),
        lists_(file, listing.FileSize, {buffer, kWindowSize}),
        data_(file, listing.FileSize, {buffer + kWindowSize, kWindowSize}),
        page_(buffer + 2 * kWindowSize),
        walk_(lists_, listing.Base),
        pointers_(data_, listing.Base) {}

  void Run() {
    Add(TFSEntry{listing_.Superblock.Root, {}}, "", listing_.Base + offsetof(CramfsSuperblock, Root));
    TFSEntry child;
    while (!walk_.Empty()) {
      const std::string& folder = walk_.Innermost();
      const std::uint64_t at = walk_.NextPosition();
      switch (walk_.Next(child)) {
        case Walk::Step::Entry: break;
        case Walk::Step::CutShort:
          Problem(kListCutShort, at, [&] {
            return Shown(folder) + ": its entry list is cut short at offset " + std::to_string(walk_.NextPosition());
          });
          walk_.Leave();
          continue;
        case Walk::Step::PastImageEnd:
          Problem(kListCutShort, at, [&] {
            return Shown(folder) + ": its entry list runs past the end of the file at offset " +
                   std::to_string(walk_.NextPosition());
          });
          [[fallthrough]];
        case Walk::Step::End: walk_.Leave(); continue;
      }
      if (!IsSafeName(child.Name)) {
        Problem(kInvalidName, at, [&] {
          return "skipped an entry named \"" + platform::EscapeForMessage(child.Name) + "\" in " + Shown(folder);
        });
        continue;
      }
      std::string path = folder.empty() ? child.Name : folder + "/" + child.Name;
      // As extraction does: a path the host cannot take is no entry a tree can hold.
      if (path.size() + 1 >= kMaxPath) {
        Problem(kPathTooLong, at, [&] {
          return "skipped " + Shown(path) + ": the path is longer than " + std::to_string(kMaxPath - 1) +
                 " bytes; what lies below it is not listed";
        });
        continue;
      }
      Add(child, std::move(path), at);
    }
    limit_.ForEachLeftOut([&](const std::string& check, std::uint64_t count) {
      for (const Kind& kind : kKinds)
        if (check == kind.check)
          AddProblem(listing_, check, std::nullopt, kind.plural + (": " + ReportLimit::MoreLikeIt(count)));
    });
  }

 private:
  using Walk = EntryListWalk<std::string>;           // each list tagged with its folder's path
  static constexpr std::size_t kMaxPath = PATH_MAX;  // with its terminating NUL

  void Add(const TFSEntry& entry, std::string path, std::uint64_t position) {
    ListedEntry listed{std::move(path), entry, {}, position};
    if (entry.FileType() == kTypeSymlink) listed.Target = ReadTarget(entry, listed.Path);
    listing_.Entries.push_back(std::move(listed));
    if (entry.FileType() == kTypeDirectory) Open(entry, listing_.Entries.back().Path);
  }

  void Open(const TFSEntry& entry, const std::string& path) {
    if (entry.Size() == 0) return;
    const std::uint64_t position = listing_.Base + entry.DataOffset();
    const Walk::Guard guard = walk_.Check(entry);
    if (guard != Walk::Guard::Fresh) {
      Problem(kOverlap, position, [&] {
        return Shown(path) + ": its entry list at " + std::to_string(position) +
               (guard == Walk::Guard::Loop ? " overlaps that of a folder it lies in (a loop)"
                                           : " overlaps one listed already") +
               "; not listed";
      });
      return;
    }
    if (position >= listing_.FileSize) {
      Problem(kListPastEnd, position, [&] {
        return Shown(path) + ": its entry list at " + std::to_string(position) + " lies past the end of the file";
      });
      return;
    }
    walk_.Enter(entry, path);
  }

  // The first page of the link's data: all of any target a system can use.
  std::string ReadTarget(const TFSEntry& entry, const std::string& path) {
    const std::uint64_t at = listing_.Base + entry.DataOffset();
    if (entry.Size() == 0) {
      Problem(kBadLink, at, [&] { return Shown(path) + ": a symbolic link without a target"; });
      return {};
    }
    pointers_.Open(entry);
    const PagePlace place = pointers_.Page(0);
    if (place.Kind == PageKind::NoPointer) {
      Problem(kBadLink, at, [&] { return Shown(path) + ": the link's data lies past the end of the file"; });
      return {};
    }
    BlockInflater::Result block;
    if (place.Kind == PageKind::Overlong)
      block.damage =
          "a page stored in " + std::to_string(place.Stored()) + " bytes, more than " + std::to_string(kMaxStoredPage);
    else if (place.Stored() > 0)
      block = inflater_.Inflate(data_.View(place.Start, place.Stored()), page_);
    std::size_t wanted = std::min<std::size_t>(entry.Size(), kPageSize);
    if (!block.damage.empty())
      Problem(kBadLink, at, [&] { return Shown(path) + ": the link's target is damaged (" + block.damage + ")"; });
    else if (block.delivered < wanted)
      Problem(kBadLink, at, [&] {
        return Shown(path) + ": the link's target holds " + std::to_string(block.delivered) + " bytes, its size says " +
               std::to_string(entry.Size());
      });
    if (entry.Size() > kPageSize)
      Problem(kBadLink, at, [&] {
        return Shown(path) + ": the link's target is " + std::to_string(entry.Size()) +
               " bytes long; only its first page is shown";
      });
    return std::string(reinterpret_cast<const char*>(page_), std::min(block.delivered, wanted));
  }

  // The text is made only for problems that are shown.
  template <typename MakeText>
  void Problem(const Kind& kind, std::uint64_t offset, MakeText&& text) {
    if (limit_.Admit(kind.check)) AddProblem(listing_, kind.check, offset, text());
  }

  CramfsListing& listing_;
  ImageWindow lists_;
  ImageWindow data_;
  std::uint8_t* page_;
  BlockInflater inflater_;
  Walk walk_;
  PagePointers pointers_;  // read through data_: a link's first pointer, then its page
  ReportLimit limit_;
};

// Why a file cannot be listed, naming it as the file it is.
std::string RefusalText(const CramfsRefusal& refusal, const std::filesystem::path& image) {
  const std::string name = platform::EscapeForMessage(image.string());
  const std::string where = " at offset " + std::to_string(refusal.Offset);
  using Kind = CramfsRefusal::Kind;
  switch (refusal.Why) {
    case Kind::CutShort:
      return "The file " + name + " is not a CRAMFS image: it ends before the " + std::to_string(kSuperblockSize) +
             "-byte superblock" + where + ".";
    case Kind::BigEndian:
      return "The file " + name + " holds a big-endian CRAMFS file system" + where +
             "; only little-endian ones are read.";
    case Kind::NoMagic: return "The file " + name + " is not a CRAMFS image: no CRAMFS magic number" + where + ".";
    case Kind::UnreadLayout:
    case Kind::UnknownFlags: break;
  }
  return FlagRefusalText(refusal, image);
}

}  // namespace

std::vector<std::string> CramfsListing::ProblemTexts() const {
  std::vector<std::string> texts;
  for (const ListingProblem& problem : Problems) texts.push_back(problem.Text);
  return texts;
}

CramfsListing ListCramfsImage(platform::File& file, std::uint64_t start, std::uint64_t end,
                              const std::filesystem::path& name) {
  CramfsListing listing;
  listing.FileSize = end;

  const OpenedCramfs opened = OpenCramfs(file, start, end);
  if (opened.Refusal) throw NoCramfsError(RefusalText(*opened.Refusal, name), *opened.Refusal);
  listing.Base = opened.Base;
  listing.Superblock = opened.Superblock;

  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  CheckCrc(file, listing, buffer.get());
  Lister(file, listing, buffer.get()).Run();
  return listing;
}

CramfsListing ListCramfsImage(const std::filesystem::path& image) {
  platform::File file = platform::File::OpenRead(image);
  return ListCramfsImage(file, 0, file.Size(), image);
}

}  // namespace corvane::vdecsmg
