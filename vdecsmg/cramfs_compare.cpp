#include "vdecsmg/cramfs_compare.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <utility>

#include "platform/escape.h"
#include "platform/hex_text.h"
#include "platform/side_by_side.h"
#include "vdecsmg/block_inflater.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/image_read_buffer.h"
#include "vdecsmg/page_pointers.h"
#include "vdecsmg/report_limit.h"

namespace corvane::vdecsmg {
namespace {

using platform::QuotedReversibly;

// A line names one path and one value only: "\" is escaped too, as ls writes it.
std::string ReversibleEntryPath(const std::string& path) { return platform::EscapeReversibly("/" + path); }

std::string Octal(unsigned mode) {
  std::string text;
  for (int shift = 9; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((mode >> shift) & 7));
  return text;
}

std::string Owner(const EntryWords& e) { return std::to_string(e.Uid()) + ":" + std::to_string(e.Gid()); }

std::string Device(const EntryWords& e) {
  const DeviceNumber device = DecodeDevice(e.Size());
  return std::to_string(device.major) + ", " + std::to_string(device.minor);
}

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The first page of a file that cannot be read whole, and why.
struct PageDamage {
  std::size_t page = 0;
  std::uint64_t at = 0;
  std::string why;
};

// The pages of one file after another of one image: each page's stored bytes, as the
// pointer table gives them, inflated the way extraction reads them. The first damage met
// in a file is kept for its caller to report.
class PageReader {
 public:
  PageReader(platform::File& file, std::uint64_t base, std::uint64_t end)
      : file_(file), end_(end), window_(file, end, {tables_.data(), tables_.size()}), pointers_(window_, base) {}

  // Makes the file of entry e the one whose pages are read.
  void Open(const EntryWords& e) {
    pointers_.Open(e);
    damage_.reset();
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
    page.position = place.start;
    switch (place.kind) {
      case PageKind::NoPointer:
        Damage(k, place.start, "its pointer lies past the end of the image");
        page.readable = false;
        return page;
      case PageKind::Backwards:
        Damage(k, place.start, "its pointer runs backwards");
        page.readable = false;
        return page;
      case PageKind::Hole:
        page.hole = true;  // zeros, holes flag or not
        return page;
      case PageKind::Overlong:
        Damage(k, place.start,
               "it is stored in " + std::to_string(place.Stored()) + " bytes, more than " +
                   std::to_string(kMaxStoredPage));
        page.hole = true;
        page.damaged = true;
        return page;
      case PageKind::Stored:
      case PageKind::PastEnd: break;
    }
    const std::size_t length = static_cast<std::size_t>(place.Stored());
    const std::size_t got = place.start < end_ ? file_.ReadAt(place.start, stored_.data(),
                                                              std::min<std::uint64_t>(length, end_ - place.start))
                                               : 0;
    if (got < length) Damage(k, place.start, "it runs past the end of the image");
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

  // The first damage met since Open, if any.
  std::optional<PageDamage> TakeDamage() { return std::exchange(damage_, std::nullopt); }

 private:
  void Damage(std::size_t k, std::uint64_t at, const std::string& why) {
    if (!damage_) damage_ = PageDamage{k, at, why};
  }

  platform::File& file_;
  std::uint64_t end_;
  BlockInflater inflater_;
  std::optional<PageDamage> damage_;
  std::array<std::uint8_t, 16 << 10> tables_{};  // the window over pointer tables
  ImageReadBuffer window_;
  PagePointers pointers_;
  std::array<std::uint8_t, kMaxStoredPage> stored_{};
};

// Which regular files of a listing share their data run (its place and length) with another.
std::vector<bool> SharedRuns(const CramfsListing& listing) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> runs;  // (data offset and size, entry)
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const EntryWords& e = listing.entries[i].entry;
    if (e.FileType() == kTypeRegular && e.Size() > 0)
      runs.emplace_back(e.DataOffset() << 24 | e.Size(), static_cast<std::uint32_t>(i));
  }
  std::sort(runs.begin(), runs.end());
  std::vector<bool> shared(listing.entries.size(), false);
  for (std::size_t k = 1; k < runs.size(); ++k)
    if (runs[k].first == runs[k - 1].first) shared[runs[k].second] = shared[runs[k - 1].second] = true;
  return shared;
}

}  // namespace

// One image of the two: its listing, and what reading it again takes. Stays where it is
// made: paths refers to listing. Outside the unnamed namespace, as CramfsComparison keeps
// two of them.
struct ComparedSide {
  explicit ComparedSide(const ImageInFile& in)
      : image(in), listing(ListCramfsImage(*in.file, in.start, in.end, in.name)), paths(listing) {}
  ComparedSide(const ComparedSide&) = delete;
  ComparedSide& operator=(const ComparedSide&) = delete;

  ImageInFile image;
  CramfsListing listing;
  PathMaker paths;
  std::unique_ptr<LinkTargetReader> targets;  // made when first needed

  LinkTargetReader& Targets() {
    if (!targets) targets = std::make_unique<LinkTargetReader>(*image.file, listing);
    return *targets;
  }
};

struct CramfsComparison::Sides {
  Sides(const ImageInFile& a, const ImageInFile& b) : side{ComparedSide(a), ComparedSide(b)} {}
  std::array<ComparedSide, 2> side;
};

namespace {

// What comparing the contents of two files found, kept for other pairs of the same runs.
struct ContentOutcome {
  bool differs = false;
  std::uint64_t byte = 0;
  std::uint64_t atA = 0, atB = 0;  // where that page is stored in each file
  std::uint8_t valueA = 0, valueB = 0;
  std::optional<PageDamage> damage[2];
};

// Walks the two trees side by side, each folder's entries by name, a folder's own lines
// before those of what lies in it.
class Comparer {
 public:
  Comparer(std::array<ComparedSide, 2>& sides, CramfsComparison& out) : sides_(sides), out_(out) {
    for (int s = 0; s < 2; ++s) {
      const CramfsListing& listing = sides[s].listing;
      folders_[s] = std::make_unique<ListedFolders>(listing);
      shared_[s] = SharedRuns(listing);
      // Each entry and all below it, counted from the last: a folder is listed before its entries.
      subtree_[s].assign(listing.entries.size(), 1);
      for (std::size_t i = listing.entries.size(); i-- > 1;) subtree_[s][listing.entries[i].parent] += subtree_[s][i];
      pages_[s] = std::make_unique<PageReader>(*sides[s].image.file, listing.base, sides[s].image.end);
    }
  }

  void Run() {
    Visit(0, 0);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const std::span<const std::uint32_t> ca = Children(0, f.folder[0]), cb = Children(1, f.folder[1]);
      const bool hasA = f.i < ca.size(), hasB = f.j < cb.size();
      if (!hasA && !hasB) {
        stack_.pop_back();
        continue;
      }
      const int order = !hasA ? 1 : !hasB ? -1 : Name(0, ca[f.i]).compare(Name(1, cb[f.j]));
      // Visit may grow the stack: f is not used after it.
      if (order < 0) {
        const std::uint32_t x = ca[f.i++];
        if (!Damaged(1, f.folder[1])) Visit(x, std::nullopt);
      } else if (order > 0) {
        const std::uint32_t y = cb[f.j++];
        if (!Damaged(0, f.folder[0])) Visit(std::nullopt, y);
      } else {
        const std::uint32_t x = ca[f.i++], y = cb[f.j++];
        Visit(x, y);
      }
    }
    for (int s = 0; s < 2; ++s)
      limit_[s].ForEachLeftOut([&](const std::string&, std::uint64_t n) {
        Problems(s).push_back({CramfsCheck::DamagedPage, std::nullopt, "damaged pages: " + ReportLimit::MoreLikeIt(n)});
      });
  }

 private:
  // A folder whose entries are being compared; a side without it has none.
  struct Frame {
    std::optional<std::uint32_t> folder[2];
    std::size_t i = 0, j = 0;  // its next entry on each side
  };

  std::vector<ListingProblem>& Problems(int s) { return s == 0 ? out_.problemsA : out_.problemsB; }
  const ListedEntry& At(int s, std::uint32_t i) const { return sides_[s].listing.entries[i]; }
  const std::string& Name(int s, std::uint32_t i) const { return At(s, i).entry.Name; }
  bool IsFolder(int s, std::uint32_t i) const { return At(s, i).entry.FileType() == kTypeDirectory; }
  bool Damaged(int s, std::optional<std::uint32_t> folder) const { return folder && At(s, *folder).listDamaged; }
  std::span<const std::uint32_t> Children(int s, std::optional<std::uint32_t> folder) const {
    return folder ? folders_[s]->Children(*folder) : std::span<const std::uint32_t>();
  }

  // An entry of one side or a path of both: its lines, then (as a frame) what lies in it.
  void Visit(std::optional<std::uint32_t> x, std::optional<std::uint32_t> y) {
    if (x && y) {
      Pair(*x, *y);
      const bool fa = IsFolder(0, *x), fb = IsFolder(1, *y);
      if (fa && fb) {
        Hidden(*x, *y);
        stack_.push_back({{x, y}});
      } else if (fa || fb) {
        // A folder that became something else: what it held is gone, or new.
        stack_.push_back({{fa ? x : std::nullopt, fb ? y : std::nullopt}});
      }
      return;
    }
    const int s = x ? 0 : 1;
    const std::uint32_t e = x ? *x : *y;
    Only(s, e);
    if (IsFolder(s, e)) stack_.push_back({{x, y}});
  }

  void Only(int s, std::uint32_t i) {
    const ListedEntry& e = At(s, i);
    const unsigned type = e.entry.FileType();
    EntryDifference d;
    d.kind = s == 0 ? EntryDifference::Kind::Removed : EntryDifference::Kind::Added;
    (s == 0 ? d.entryA : d.entryB) = i;
    (s == 0 ? d.a : d.b) = EntryTypeName(type);
    (s == 0 ? d.offsetA : d.offsetB) = e.position;
    out_.differences.push_back(std::move(d));
  }

  // Entries of a folder that one side's damaged entry list may hold past its damage: not
  // removed or added, but counted in one line for the folder.
  void Hidden(std::uint32_t x, std::uint32_t y) {
    const bool damaged[2] = {At(0, x).listDamaged, At(1, y).listDamaged};
    if (!damaged[0] && !damaged[1]) return;
    const std::span<const std::uint32_t> ca = Children(0, x), cb = Children(1, y);
    std::uint64_t hidden[2] = {0, 0};
    for (std::size_t i = 0, j = 0; i < ca.size() || j < cb.size();) {
      const int order = i == ca.size() ? 1 : j == cb.size() ? -1 : Name(0, ca[i]).compare(Name(1, cb[j]));
      if (order < 0) {
        if (damaged[1]) hidden[0] += subtree_[0][ca[i]];
        ++i;
      } else if (order > 0) {
        if (damaged[0]) hidden[1] += subtree_[1][cb[j]];
        ++j;
      } else {
        ++i, ++j;
      }
    }
    if (hidden[0] == 0 && hidden[1] == 0) return;
    EntryDifference d;
    d.kind = EntryDifference::Kind::Hidden;
    d.entryA = x;
    d.entryB = y;
    d.a = std::to_string(hidden[0]);
    d.b = std::to_string(hidden[1]);
    d.offsetA = At(0, x).position;
    d.offsetB = At(1, y).position;
    out_.differences.push_back(std::move(d));
  }

  void Changed(std::uint32_t x, std::uint32_t y, std::string field, std::string a, std::string b, std::uint64_t offsetA,
               std::uint64_t offsetB, std::uint64_t byte = 0) {
    EntryDifference d;
    d.kind = EntryDifference::Kind::Changed;
    d.field = std::move(field);
    d.entryA = x;
    d.entryB = y;
    d.a = std::move(a);
    d.b = std::move(b);
    d.offsetA = offsetA;
    d.offsetB = offsetB;
    d.byte = byte;
    out_.differences.push_back(std::move(d));
  }

  void Field(std::uint32_t x, std::uint32_t y, const char* field, const std::string& a, const std::string& b) {
    if (a != b) Changed(x, y, field, a, b, At(0, x).position, At(1, y).position);
  }

  void Pair(std::uint32_t x, std::uint32_t y) {
    const EntryWords& p = At(0, x).entry;
    const EntryWords& q = At(1, y).entry;
    if (p.FileType() != q.FileType()) {
      Field(x, y, "type", EntryTypeName(p.FileType()), EntryTypeName(q.FileType()));
      return;
    }
    Field(x, y, "mode", Octal(p.Mode() & 07777u), Octal(q.Mode() & 07777u));
    Field(x, y, "owner", Owner(p), Owner(q));
    switch (p.FileType()) {
      case kTypeRegular:
        Field(x, y, "size", std::to_string(p.Size()), std::to_string(q.Size()));
        Content(x, y);
        break;
      case kTypeSymlink: Target(x, y); break;
      case kTypeCharDevice:
      case kTypeBlockDevice: Field(x, y, "device", Device(p), Device(q)); break;
      default: break;
    }
  }

  // A target that cannot be read whole is damage, named by the listing, not a value. The
  // targets are read again when the difference is shown.
  void Target(std::uint32_t x, std::uint32_t y) {
    const LinkTargetReader::Target a = sides_[0].Targets().Read(At(0, x).entry);
    const LinkTargetReader::Target b = sides_[1].Targets().Read(At(1, y).entry);
    if (a.damage.empty() && b.damage.empty() && a.text != b.text)
      Changed(x, y, "target", {}, {}, At(0, x).position, At(1, y).position);
  }

  void Content(std::uint32_t x, std::uint32_t y) {
    const EntryWords& p = At(0, x).entry;
    const EntryWords& q = At(1, y).entry;
    const auto key = std::pair(p.DataOffset() << 24 | p.Size(), q.DataOffset() << 24 | q.Size());
    // Runs that other entries share on both sides may come again: their outcome is kept.
    const bool keep = shared_[0][x] && shared_[1][y];
    auto kept = keep ? outcomes_.find(key) : outcomes_.end();
    if (kept == outcomes_.end()) {
      ContentOutcome outcome = CompareContent(p, q);
      if (!keep) return AddOutcome(x, y, outcome);
      kept = outcomes_.emplace(key, std::move(outcome)).first;
    }
    AddOutcome(x, y, kept->second);
  }

  void AddOutcome(std::uint32_t x, std::uint32_t y, const ContentOutcome& outcome) {
    const std::uint32_t entry[2] = {x, y};
    for (int s = 0; s < 2; ++s) {
      const std::optional<PageDamage>& damage = outcome.damage[s];
      if (damage && limit_[s].Admit(std::string(CheckName(CramfsCheck::DamagedPage))))
        Problems(s).push_back({CramfsCheck::DamagedPage, damage->at,
                               ReversibleEntryPath(sides_[s].listing.PathOf(entry[s])) + ": page " +
                                   std::to_string(damage->page) + " cannot be read whole: " + damage->why});
    }
    if (!outcome.differs) return;
    Changed(x, y, "content", platform::HexBytesText({&outcome.valueA, 1}), platform::HexBytesText({&outcome.valueB, 1}),
            outcome.atA, outcome.atB, outcome.byte);
  }

  // The bytes both files have, page by page; pages stored alike are alike without inflating.
  ContentOutcome CompareContent(const EntryWords& p, const EntryWords& q) {
    ++out_.runsCompared;
    ContentOutcome outcome;
    PageReader& ra = *pages_[0];
    PageReader& rb = *pages_[1];
    ra.Open(p);
    rb.Open(q);
    const std::uint64_t common = std::min(p.Size(), q.Size());
    for (std::size_t k = 0; k * kPageSize < common; ++k) {
      const PageReader::Page pa = ra.Stored(k);
      // Stored() of one side reads into its own buffer: pa stays valid while pb is read.
      const PageReader::Page pb = rb.Stored(k);
      if (!pa.readable || !pb.readable) break;
      const bool sameShare = Share(p, k) == Share(q, k);
      if (sameShare && pa.hole == pb.hole && pa.stored.size() == pb.stored.size() &&
          std::equal(pa.stored.begin(), pa.stored.end(), pb.stored.begin()))
        continue;
      const std::size_t knownA = ra.Inflate(k, pa, Share(p, k), pageA_.data());
      const std::size_t knownB = rb.Inflate(k, pb, Share(q, k), pageB_.data());
      const std::size_t share = static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, common - k * kPageSize));
      const std::size_t known = std::min({share, knownA, knownB});
      const auto at =
          std::mismatch(pageA_.begin(), pageA_.begin() + static_cast<std::ptrdiff_t>(known), pageB_.begin()).first;
      const std::size_t i = static_cast<std::size_t>(at - pageA_.begin());
      if (i == known) {
        // Past the damage of either side nothing is known: no difference can be told.
        if (known < share) break;
        continue;
      }
      outcome.differs = true;
      outcome.byte = k * kPageSize + i;
      outcome.atA = pa.position;
      outcome.atB = pb.position;
      outcome.valueA = pageA_[i];
      outcome.valueB = pageB_[i];
      break;
    }
    outcome.damage[0] = ra.TakeDamage();
    outcome.damage[1] = rb.TakeDamage();
    return outcome;
  }

  static std::size_t Share(const EntryWords& e, std::size_t k) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, e.Size() - k * kPageSize));
  }

  std::array<ComparedSide, 2>& sides_;
  CramfsComparison& out_;
  std::unique_ptr<ListedFolders> folders_[2];
  std::vector<bool> shared_[2];
  std::vector<std::uint64_t> subtree_[2];
  std::unique_ptr<PageReader> pages_[2];
  ReportLimit limit_[2];
  std::map<std::pair<std::uint64_t, std::uint64_t>, ContentOutcome> outcomes_;
  std::vector<Frame> stack_;
  std::array<std::uint8_t, kPageSize> pageA_{}, pageB_{};
};

}  // namespace

CramfsComparison::CramfsComparison() = default;
CramfsComparison::~CramfsComparison() = default;
CramfsComparison::CramfsComparison(CramfsComparison&&) noexcept = default;
CramfsComparison& CramfsComparison::operator=(CramfsComparison&&) noexcept = default;

ShownDifference CramfsComparison::Show(const EntryDifference& d) {
  using Kind = EntryDifference::Kind;
  std::array<ComparedSide, 2>& sides = sides_->side;
  const int s = d.kind == Kind::Added ? 1 : 0;
  const std::uint32_t index = s == 0 ? *d.entryA : *d.entryB;
  const ListedEntry& entry = sides[s].listing.entries[index];
  ShownDifference shown{"/" + sides[s].paths.PathOf(index), d.a, d.b, {}};
  const std::string path = platform::EscapeReversibly(shown.path);
  switch (d.kind) {
    case Kind::Removed:
    case Kind::Added: {
      const unsigned type = entry.entry.FileType();
      shown.text = (d.kind == Kind::Removed ? "removed " : "added ") + path + " (" + EntryTypeName(type) +
                   (type == kTypeRegular ? ", " + std::to_string(entry.entry.Size()) + " bytes)" : ")");
      break;
    }
    case Kind::Hidden: {
      const std::uint64_t hiddenA = std::stoull(d.a), hiddenB = std::stoull(d.b);
      const bool damagedA = entry.listDamaged, damagedB = sides[1].listing.entries[*d.entryB].listDamaged;
      std::string count = hiddenA > 0 ? Count(hiddenA, "entry of A", "entries of A") : "";
      if (hiddenB > 0)
        count +=
            hiddenA > 0 ? " and " + std::to_string(hiddenB) + " of B" : Count(hiddenB, "entry of B", "entries of B");
      shown.text = path + ": " + count + " could not be compared: " +
                   (damagedA && damagedB ? std::string("its entry lists in A and B are damaged")
                                         : std::string("its entry list in ") + (damagedA ? "A" : "B") + " is damaged");
      break;
    }
    case Kind::Changed:
      if (d.field == "target") {
        shown.a = sides[0].Targets().Read(entry.entry).text;
        shown.b = sides[1].Targets().Read(sides[1].listing.entries[*d.entryB].entry).text;
        shown.text = path + ": target " + QuotedReversibly(shown.a) + " -> " + QuotedReversibly(shown.b);
      } else if (d.field == "content") {
        shown.text = path + ": content differs from byte " + std::to_string(d.byte) + " (page " +
                     std::to_string(d.byte / kPageSize) + " stored at offset " + std::to_string(*d.offsetA) +
                     " in A, " + std::to_string(*d.offsetB) + " in B)";
      } else {
        shown.text = path + ": " + d.field + " " + d.a + " -> " + d.b;
      }
      break;
  }
  return shown;
}

CramfsComparison CompareCramfsImages(const ImageInFile& a, const ImageInFile& b) {
  CramfsComparison out;
  out.sides_ = std::make_unique<CramfsComparison::Sides>(a, b);
  out.problemsA = out.sides_->side[0].listing.problems;
  out.problemsB = out.sides_->side[1].listing.problems;
  Comparer(out.sides_->side, out).Run();
  return out;
}

ShownComparison ShowAll(CramfsComparison& comparison) {
  ShownComparison all;
  all.differences.reserve(comparison.differences.size());
  for (const EntryDifference& d : comparison.differences)
    all.differences.push_back({d.kind, d.field, comparison.Show(d)});
  all.problemsA = comparison.problemsA;
  all.problemsB = comparison.problemsB;
  return all;
}

CramfsFilesComparison CompareCramfsFiles(const ImageInFile& a, const ImageInFile& b, const ProgressFn& progress) {
  CramfsFilesComparison out;
  const ImageInFile* images[2] = {&a, &b};
  for (int s = 0; s < 2; ++s) out.fileSizes[s] = images[s]->end - images[s]->start;
  platform::SideBySide bytes(out.fileSizes[0] + out.fileSizes[1], progress);
  out.firstDifference = bytes.FirstDifference(*a.file, a.start, out.fileSizes[0], *b.file, b.start, out.fileSizes[1]);
  if (!out.firstDifference) return out;
  const std::uint64_t at = *out.firstDifference;
  out.bytesText = at == std::min(out.fileSizes[0], out.fileSizes[1])
                      ? "image bytes alike up to byte " + std::to_string(at) + ": A holds " +
                            std::to_string(out.fileSizes[0]) + ", B " + std::to_string(out.fileSizes[1])
                      : "image bytes differ from byte " + std::to_string(at);
  bool readable = true;
  for (int s = 0; s < 2; ++s) {
    const OpenedCramfs opened = OpenCramfs(*images[s]->file, images[s]->start, images[s]->end);
    if (opened.Readable()) continue;
    (s == 0 ? out.entries.problemsA : out.entries.problemsB)
        .push_back({CramfsCheck::NotCramfs, opened.refusal->offset, RefusalText(*opened.refusal, images[s]->name)});
    readable = false;
  }
  if (readable) out.entries = CompareCramfsImages(a, b);
  return out;
}

}  // namespace corvane::vdecsmg
