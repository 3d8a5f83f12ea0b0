#include "vdecsmg/cramfs_compare.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "platform/escape.h"
#include "platform/hex_text.h"
#include "vdecsmg/block_inflater.h"
#include "vdecsmg/cramfs_listing.h"
#include "vdecsmg/image_window.h"
#include "vdecsmg/page_pointers.h"
#include "vdecsmg/report_limit.h"

namespace corvane::vdecsmg {
namespace {

using platform::QuotedReversibly;

// A line names one path and one value only: "\" is escaped too, as ls writes it.
std::string Shown(const std::string& path) { return platform::EscapeReversibly("/" + path); }

constexpr const char* kDamagedPage = "damaged-page";

std::string Octal(unsigned mode) {
  std::string text;
  for (int shift = 9; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((mode >> shift) & 7));
  return text;
}

std::string Owner(const EntryWords& e) { return std::to_string(e.Uid()) + ":" + std::to_string(e.Gid()); }

std::string Device(const EntryWords& e) {
  const DeviceNumber device = DecodeDevice(e.Size());
  return std::to_string(device.Major) + ", " + std::to_string(device.Minor);
}

// Folders before their entries, names in byte order: "/" sorts before every byte a name holds.
bool PathBefore(const std::string& x, const std::string& y) {
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
    const int pk = p == '/' ? -1 : static_cast<unsigned char>(p), qk = q == '/' ? -1 : static_cast<unsigned char>(q);
    return pk < qk;
  });
}

// The pages of one file after another of one image: each page's stored bytes, as the
// pointer table gives them, inflated the way extraction reads them.
class PageReader {
 public:
  PageReader(platform::File& file, std::uint64_t base, std::uint64_t end, std::vector<ListingProblem>& problems)
      : file_(file),
        end_(end),
        problems_(problems),
        window_(file, end, {tables_.data(), tables_.size()}),
        pointers_(window_, base) {}

  // Makes the file of entry e the one whose pages are read.
  void Open(const ListedEntry& e) {
    path_ = e.Path;
    pointers_.Open(e.Entry);
    reported_ = false;
  }

  struct Page {
    bool readable = true;        // false: the file's pages end before this one
    std::uint64_t position = 0;  // of its stored bytes in the file
    std::span<const std::uint8_t> stored;
    bool hole = false;
    bool damaged = false;  // what it gives is not all the page holds
  };

  // The stored bytes of page k (pages in order, from 0).
  Page Stored(std::size_t k) {
    Page page;
    const PagePlace place = pointers_.Page(k);
    page.position = place.Start;
    switch (place.Kind) {
      case PageKind::NoPointer:
        Damage(k, place.Start, "its pointer lies past the end of the image");
        page.readable = false;
        return page;
      case PageKind::Backwards:
        Damage(k, place.Start, "its pointer runs backwards");
        page.readable = false;
        return page;
      case PageKind::Hole:
        page.hole = true;  // zeros, holes flag or not
        return page;
      case PageKind::Overlong:
        Damage(k, place.Start,
               "it is stored in " + std::to_string(place.Stored()) + " bytes, more than " +
                   std::to_string(kMaxStoredPage));
        page.hole = true;
        page.damaged = true;
        return page;
      case PageKind::Stored:
      case PageKind::PastEnd: break;
    }
    const std::size_t length = static_cast<std::size_t>(place.Stored());
    const std::size_t got = place.Start < end_ ? file_.ReadAt(place.Start, stored_.data(),
                                                              std::min<std::uint64_t>(length, end_ - place.Start))
                                               : 0;
    if (got < length) Damage(k, place.Start, "it runs past the end of the image");
    page.damaged = got < length;
    page.stored = {stored_.data(), got};
    return page;
  }

  // Page k into out (kPageSize bytes), zeros behind what it inflates to. Returns how many
  // of its bytes are known: all of them, or for a damaged page what it gave before the damage.
  std::size_t Inflate(std::size_t k, const Page& page, std::size_t share, std::uint8_t* out) {
    std::fill(out, out + kPageSize, 0);
    if (page.hole) return page.damaged ? 0 : kPageSize;
    const BlockInflater::Result result = inflater_.Inflate(page.stored, out);
    if (!result.damage.empty()) {
      Damage(k, page.position, "it does not inflate (" + result.damage + ")");
      return result.delivered;
    }
    if (page.damaged) return result.delivered;
    if (result.delivered < share) {
      Damage(k, page.position,
             "it inflates to " + std::to_string(result.delivered) + " bytes, fewer than its " + std::to_string(share));
      return result.delivered;
    }
    return kPageSize;
  }

  // Calls left(kind, count) for the reports left out, as ReportLimit does.
  template <typename Fn>
  void ForEachLeftOut(Fn&& left) const {
    limit_.ForEachLeftOut(left);
  }

 private:
  // One report per file is enough to say its content is not what it should be.
  void Damage(std::size_t k, std::uint64_t at, const std::string& why) {
    if (std::exchange(reported_, true)) return;
    if (limit_.Admit(kDamagedPage))
      problems_.push_back(
          {kDamagedPage, at, Shown(path_) + ": page " + std::to_string(k) + " cannot be read whole: " + why});
  }

  platform::File& file_;
  std::uint64_t end_;
  std::vector<ListingProblem>& problems_;
  BlockInflater inflater_;
  ReportLimit limit_;
  std::string path_;
  bool reported_ = false;
  std::array<std::uint8_t, 16 << 10> tables_{};  // the window over pointer tables
  ImageWindow window_;
  PagePointers pointers_;
  std::array<std::uint8_t, kMaxStoredPage> stored_{};
};

struct Side {
  CramfsListing listing;
  std::vector<std::size_t> order;  // indices of listing.Entries by path
  std::unique_ptr<PageReader> pages;
};

Side Read(const ImageInFile& image, std::vector<ListingProblem>& problems) {
  Side side;
  side.listing = ListCramfsImage(*image.file, image.start, image.end, image.name);
  problems = side.listing.Problems;
  side.order.resize(side.listing.Entries.size());
  for (std::size_t i = 0; i < side.order.size(); ++i) side.order[i] = i;
  std::stable_sort(side.order.begin(), side.order.end(), [&](std::size_t x, std::size_t y) {
    return PathBefore(side.listing.Entries[x].Path, side.listing.Entries[y].Path);
  });
  side.pages = std::make_unique<PageReader>(*image.file, side.listing.Base, image.end, problems);
  return side;
}

class Comparer {
 public:
  Comparer(Side& a, Side& b, CramfsComparison& out) : a_(a), b_(b), out_(out) {}

  void Run() {
    std::size_t i = 0, j = 0;
    const auto& ea = a_.listing.Entries;
    const auto& eb = b_.listing.Entries;
    while (i < a_.order.size() || j < b_.order.size()) {
      const ListedEntry* x = i < a_.order.size() ? &ea[a_.order[i]] : nullptr;
      const ListedEntry* y = j < b_.order.size() ? &eb[b_.order[j]] : nullptr;
      if (y == nullptr || (x != nullptr && PathBefore(x->Path, y->Path))) {
        Only(EntryDifference::Kind::Removed, *x);
        ++i;
      } else if (x == nullptr || PathBefore(y->Path, x->Path)) {
        Only(EntryDifference::Kind::Added, *y);
        ++j;
      } else {
        Pair(*x, *y);
        ++i, ++j;
      }
    }
  }

 private:
  void Only(EntryDifference::Kind kind, const ListedEntry& e) {
    const bool removed = kind == EntryDifference::Kind::Removed;
    const unsigned type = e.Entry.FileType();
    std::string what = EntryTypeName(type);
    if (type == kTypeRegular) what += ", " + std::to_string(e.Entry.Size()) + " bytes";
    EntryDifference d{kind, "/" + e.Path, {}, {}, {}, {}, {}, {}};
    (removed ? d.a : d.b) = EntryTypeName(type);
    (removed ? d.offsetA : d.offsetB) = e.Position;
    d.text = std::string(removed ? "removed " : "added ") + Shown(e.Path) + " (" + what + ")";
    out_.differences.push_back(std::move(d));
  }

  void Changed(const ListedEntry& x, const std::string& field, std::string a, std::string b, std::uint64_t offsetA,
               std::uint64_t offsetB, const std::string& text) {
    out_.differences.push_back({EntryDifference::Kind::Changed, "/" + x.Path, field, std::move(a), std::move(b),
                                offsetA, offsetB, Shown(x.Path) + ": " + text});
  }

  void Field(const ListedEntry& x, const ListedEntry& y, const std::string& field, const std::string& a,
             const std::string& b, const std::string& shownA, const std::string& shownB) {
    if (a != b) Changed(x, field, a, b, x.Position, y.Position, field + " " + shownA + " -> " + shownB);
  }

  void Pair(const ListedEntry& x, const ListedEntry& y) {
    const EntryWords& p = x.Entry;
    const EntryWords& q = y.Entry;
    if (p.FileType() != q.FileType()) {
      const std::string a = EntryTypeName(p.FileType()), b = EntryTypeName(q.FileType());
      Field(x, y, "type", a, b, a, b);
      return;
    }
    Field(x, y, "mode", Octal(p.Mode() & 07777u), Octal(q.Mode() & 07777u), Octal(p.Mode() & 07777u),
          Octal(q.Mode() & 07777u));
    Field(x, y, "owner", Owner(p), Owner(q), Owner(p), Owner(q));
    switch (p.FileType()) {
      case kTypeRegular:
        Field(x, y, "size", std::to_string(p.Size()), std::to_string(q.Size()), std::to_string(p.Size()),
              std::to_string(q.Size()));
        Content(x, y);
        break;
      case kTypeSymlink:
        // A target that could not be read whole is damage, named by the listing, not a value.
        if (Whole(x) && Whole(y))
          Field(x, y, "target", x.Target, y.Target, QuotedReversibly(x.Target), QuotedReversibly(y.Target));
        break;
      case kTypeCharDevice:
      case kTypeBlockDevice: Field(x, y, "device", Device(p), Device(q), Device(p), Device(q)); break;
      default: break;
    }
  }

  static bool Whole(const ListedEntry& link) {
    return link.Target.size() == std::min<std::size_t>(link.Entry.Size(), kPageSize);
  }

  // The bytes both files have, page by page; pages stored alike are alike without inflating.
  void Content(const ListedEntry& x, const ListedEntry& y) {
    const std::uint64_t common = std::min(x.Entry.Size(), y.Entry.Size());
    a_.pages->Open(x);
    b_.pages->Open(y);
    for (std::size_t k = 0; k * kPageSize < common; ++k) {
      const PageReader::Page pa = a_.pages->Stored(k);
      // Stored() of one side reads into its own buffer: pa stays valid while pb is read.
      const PageReader::Page pb = b_.pages->Stored(k);
      if (!pa.readable || !pb.readable) return;
      const bool sameShare = std::min<std::uint64_t>(kPageSize, x.Entry.Size() - k * kPageSize) ==
                             std::min<std::uint64_t>(kPageSize, y.Entry.Size() - k * kPageSize);
      if (sameShare && pa.hole == pb.hole && pa.stored.size() == pb.stored.size() &&
          std::equal(pa.stored.begin(), pa.stored.end(), pb.stored.begin()))
        continue;
      const std::size_t knownA = a_.pages->Inflate(k, pa, Share(x, k), pageA_.data());
      const std::size_t knownB = b_.pages->Inflate(k, pb, Share(y, k), pageB_.data());
      const std::size_t share = static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, common - k * kPageSize));
      const std::size_t known = std::min({share, knownA, knownB});
      const auto [at, _] =
          std::mismatch(pageA_.begin(), pageA_.begin() + static_cast<std::ptrdiff_t>(known), pageB_.begin());
      const std::size_t i = static_cast<std::size_t>(at - pageA_.begin());
      if (i == known) {
        // Past the damage of either side nothing is known: no difference can be told.
        if (known < share) return;
        continue;
      }
      const std::uint64_t byte = k * kPageSize + i;
      Changed(x, "content", platform::HexBytesText({&pageA_[i], 1}), platform::HexBytesText({&pageB_[i], 1}),
              pa.position, pb.position,
              "content differs from byte " + std::to_string(byte) + " (page " + std::to_string(k) +
                  " stored at offset " + std::to_string(pa.position) + " in A, " + std::to_string(pb.position) +
                  " in B)");
      return;
    }
  }

  static std::size_t Share(const ListedEntry& e, std::size_t k) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, e.Entry.Size() - k * kPageSize));
  }

  Side& a_;
  Side& b_;
  CramfsComparison& out_;
  std::array<std::uint8_t, kPageSize> pageA_{}, pageB_{};
};

}  // namespace

CramfsComparison CompareCramfsImages(const ImageInFile& a, const ImageInFile& b) {
  CramfsComparison out;
  Side sideA = Read(a, out.problemsA);
  Side sideB = Read(b, out.problemsB);
  Comparer(sideA, sideB, out).Run();
  auto leftOut = [](std::vector<ListingProblem>& problems) {
    return [&problems](const std::string& kind, std::uint64_t n) {
      problems.push_back({kind, std::nullopt, "damaged pages: " + ReportLimit::MoreLikeIt(n)});
    };
  };
  sideA.pages->ForEachLeftOut(leftOut(out.problemsA));
  sideB.pages->ForEachLeftOut(leftOut(out.problemsB));
  return out;
}

}  // namespace corvane::vdecsmg
