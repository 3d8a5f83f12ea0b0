/*
 * Compares two SBF files and collects lists of differences, with damage kept apart as findings per
 * file. CompareSBF opens a Side for each file, which reads its layout and front bytes, and has
 * both look for damage before a Comparison walks header, rows and trailing bytes. Damage does not
 * stop the comparison: images are clipped to what each file holds, and block records are compared
 * only where both files have them whole. The Sides and the Comparison write into one SbfComparison
 * by reference, so it must outlive them.
 */
#include "sbf/compare.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>

#include "platform/escape.h"
#include "platform/file.h"
#include "platform/side_by_side.h"
#include "sbf/block_plan.h"
#include "sbf/code_group_table.h"
#include "sbf/layout.h"

namespace corvane::sbf {
namespace {

using platform::File;
using platform::QuotedReversibly;
using Kind = SbfDifference::Kind;

constexpr const char* kSideName[2] = {"A", "B"};

std::string Range(const TCGDescriptor& d) { return HexText(d.StartAddr) + ".." + HexText(d.EndAddr); }

std::string HexByte(std::uint8_t b) { return HexBytesText(std::array<std::uint8_t, 1>{b}); }

// The record must lie wholly inside the file for its values to mean anything, so callers test the
// file size before they ask for one.
template <typename Record>
Record ReadRecord(File& file, std::uint64_t at) {
  std::uint8_t raw[sizeof(Record)];
  file.ReadAtZeroFilled(at, raw, sizeof raw);
  return Record::FromBytes(raw);
}

// One file as the comparison reads it: its layout and its front part.
struct Side {
  File file;
  SbfLayout layout;
  std::array<std::uint8_t, kDescriptorTableOffset> front{};
  // Less than front.size() in a file that ends early; bytes from here on count as absent, not as
  // zero.
  std::size_t frontHave = 0;
  std::vector<std::uint64_t> present;  // per row, the image bytes the file holds
  SbfFileFindings& out;

  Side(const std::filesystem::path& path, SbfFileFindings& findings) : file(File::OpenRead(path)), out(findings) {
    layout = ReadLayout(file);
    out.fileSize = layout.fileSize;
    frontHave = file.ReadAt(0, front.data(), front.size());
    for (const SbfLayoutEntry& e : layout.entries) present.push_back(e.image ? layout.Present(*e.image).length : 0);
  }

  std::uint64_t DescriptorAt(std::size_t i) const { return DescriptorOffset(i); }
  // A row without an image in the layout gets an empty range at offset 0, which compares as an
  // image of no bytes.
  ByteRange Image(std::size_t i) const {
    const auto& image = layout.entries[i].image;
    return image ? layout.Present(*image) : ByteRange{};
  }

  void CutShort(std::uint64_t offset, std::string text) {
    out.findings.push_back({SbfSeverity::Error, SbfCheck::CutShort, offset, std::move(text)});
  }

  // What keeps the file from being read as its table says: where it is cut short, and
  // blocks whose BlockLength does not fit their descriptors (the images are then cut
  // out of them elsewhere than their sizes say).
  void FindDamage() {
    // Checks run in file order and stop at the first cut, because what lies behind it is missing
    // too and would only repeat the finding.
    const std::uint64_t size = layout.fileSize;
    const std::string ends = "the file ends at " + std::to_string(size);
    if (size < kDescriptorTableOffset) {
      CutShort(size,
               ends + ", inside the " + std::to_string(kDescriptorTableOffset) + " bytes of header area and count");
      return;
    }
    if (size < layout.frontSize) {
      CutShort(size, ends + ", inside the table of " + std::to_string(layout.entries.size()) +
                         " descriptors that needs " + std::to_string(layout.frontSize) + " bytes");
      return;
    }
    std::vector<TCGDescriptor> descriptors;
    for (const SbfLayoutEntry& e : layout.entries) descriptors.push_back(e.descriptor);
    const BlockPlan plan(descriptors);
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
      const SbfLayoutEntry& e = layout.entries[i];
      const PlannedBlock* block = plan.OwnBlock(i);
      if (block == nullptr || !e.blockOffset) continue;
      const std::uint64_t at = *e.blockOffset;
      const std::string name = "the block of " + CaptionText(e.descriptor) + " (row " + std::to_string(i) +
                               ") at offset " + std::to_string(at);
      if (at + sizeof(TBlockHeader) > size) {
        CutShort(at, name + " needs its " + std::to_string(sizeof(TBlockHeader)) + "-byte header, but " + ends);
        return;
      }
      const std::uint32_t length = ReadRecord<TBlockHeader>(file, at).BlockLength;
      // A mismatch alone does not end the loop; only a block that runs past the end of the file
      // does.
      if (length != plan.BlockLength(*block))
        out.findings.push_back({SbfSeverity::Error, SbfCheck::BlockLength, at + offsetof(TBlockHeader, BlockLength),
                                name + ": BlockLength " + std::to_string(length) + ", but its descriptors need " +
                                    std::to_string(plan.BlockLength(*block)) +
                                    " bytes; its images are read as the block holds them"});
      if (*e.blockEnd > size) {
        CutShort(at, name + " claims " + std::to_string(length) + " image bytes, up to offset " +
                         std::to_string(*e.blockEnd) + ", but " + ends);
        return;
      }
    }
  }
};

SbfDifference Difference(Kind kind, std::string field, std::string a, std::string b,
                         std::optional<std::uint64_t> offsetA, std::optional<std::uint64_t> offsetB, std::string text) {
  return {kind, std::move(field), std::move(a), std::move(b), offsetA, offsetB, std::move(text)};
}

// Which of the numbers (all different) belong to one longest increasing subsequence of
// them, found in n log n steps: tails[l] ends the best run of length l + 1 seen so far.
// Of several such runs, the one that ends with the smallest numbers is kept.
std::vector<bool> InLongestIncreasingRun(const std::vector<std::size_t>& numbers) {
  constexpr std::size_t kNone = SIZE_MAX;
  // Both hold positions in numbers, not values: before[i] is the position that precedes i in the
  // best run ending at i, or kNone when i starts one.
  std::vector<std::size_t> tails, before(numbers.size(), kNone);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The numbers at the tails rise from left to right, which is what lets lower_bound search
    // them. numbers[i] then either extends the longest run or replaces a tail with a smaller one
    // for the same length.
    const auto at = std::lower_bound(tails.begin(), tails.end(), numbers[i],
                                     [&](std::size_t t, std::size_t value) { return numbers[t] < value; });
    if (at != tails.begin()) before[i] = *std::prev(at);
    if (at == tails.end())
      tails.push_back(i);
    else
      *at = i;
  }
  std::vector<bool> in(numbers.size(), false);
  // Walks back through before rather than reading tails, whose earlier slots may have been
  // overwritten since. For {1, 2, 0} tails ends as {2, 1}; from position 1 the walk goes to 0, so
  // the result is {true, true, false}. With no numbers the loop does not start.
  for (std::size_t i = tails.empty() ? kNone : tails.back(); i != kNone; i = before[i]) in[i] = true;
  return in;
}

// Where bytes first differ, for a line: "byte 16 (offset 1100 in A, 1100 in B)"; a side
// that ends there says so.
std::string Where(std::uint64_t at, ByteRange ra, ByteRange rb) {
  auto side = [&](const ByteRange& r, const char* name) {
    return std::to_string(r.offset + at) + " in " + name + (at >= r.length ? ", where it ends" : "");
  };
  return "byte " + std::to_string(at) + " (offset " + side(ra, "A") + ", " + side(rb, "B") + ")";
}

// Compares two opened Sides in a single Run. One SideBySide serves all images and the trailing
// bytes, so progress counts towards one total.
class Comparison {
 public:
  Comparison(Side& a, Side& b, SbfComparison& out, const ProgressFn& progress)
      : a_(a), b_(b), out_(out), bytes_(ImageTotal(a, b), progress) {}

  // The result counts from the start of both ranges and is empty when they match. Where one range
  // is the beginning of the other, it is the shorter length.
  std::optional<std::uint64_t> FirstDifference(ByteRange ra, ByteRange rb) {
    return bytes_.FirstDifference(a_.file, ra.offset, ra.length, b_.file, rb.offset, rb.length);
  }

  void Run() {
    Header();
    MatchRows();
    Trailing();
  }

 private:
  // What progress counts: the image bytes of both files, and the bytes behind the last
  // block that both files have (the trailing comparison reads those too).
  static std::uint64_t ImageTotal(const Side& a, const Side& b) {
    // Doubled because the common part is read from both files: 100 bytes behind the blocks in A
    // and 40 in B add 80. The image sums below take in rows that only one file has.
    std::uint64_t total = 2 * std::min(Behind(a).length, Behind(b).length);
    for (std::uint64_t n : a.present) total += n;
    for (std::uint64_t n : b.present) total += n;
    return total;
  }

  // The bytes behind the last block (behind the table when the blocks claim less).
  static ByteRange Behind(const Side& s) {
    // Bytes before kDescriptorTableOffset belong to Header, so they never count as trailing even
    // when claimedSize is smaller. A file that ends before this point gets an empty range, as the
    // subtraction would wrap.
    const std::uint64_t from = std::max<std::uint64_t>(s.layout.claimedSize, kDescriptorTableOffset);
    return from < s.layout.fileSize ? ByteRange{from, s.layout.fileSize - from} : ByteRange{from, 0};
  }

  void Header() {
    std::array<bool, kDescriptorTableOffset> told{};
    told[kCountOffset] = true;  // the rows tell what the count does
    for (const SbfTextSlot& slot : kSbfTextSlots) {
      // The texts stop at the first zero byte, so slots with equal texts can still differ behind
      // it; those bytes stay unmarked and go into the byte count below.
      const std::string ta = TextIn(a_, slot), tb = TextIn(b_, slot);
      if (ta == tb) continue;
      // Marks the whole slot, with whatever follows the text's end. A slot must end within the
      // header area, or this fill would write past told.
      std::fill(told.begin() + static_cast<std::ptrdiff_t>(slot.offset),
                told.begin() + static_cast<std::ptrdiff_t>(slot.end), true);
      out_.header.push_back(Difference(
          Kind::HeaderText, std::string(slot.name), ta, tb, slot.offset, slot.offset,
          "header: " + std::string(slot.name) + ": " + QuotedReversibly(ta) + " -> " + QuotedReversibly(tb)));
    }
    std::size_t count = 0, first = 0;
    for (std::size_t at = 0; at < kDescriptorTableOffset; ++at) {
      // Optionals are compared, so a byte that only one file has counts as a difference, and one
      // that neither has does not.
      if (told[at] || ByteIn(a_, at) == ByteIn(b_, at)) continue;
      if (count++ == 0) first = at;
    }
    if (count == 0) return;
    const std::string va = ByteText(a_, first), vb = ByteText(b_, first);
    out_.header.push_back(Difference(Kind::HeaderBytes, {}, va, vb, first, first,
                                     "header: " + std::to_string(count) + " byte" + (count == 1 ? "" : "s") +
                                         " beside the texts differ, the first at offset " + std::to_string(first) +
                                         ": " + va + " -> " + vb));
  }

  static std::string TextIn(const Side& s, const SbfTextSlot& slot) {
    std::string text;
    for (std::size_t at = slot.offset; at < std::min(slot.end, s.frontHave) && s.front[at] != 0; ++at)
      text.push_back(static_cast<char>(s.front[at]));
    return text;
  }
  static std::optional<std::uint8_t> ByteIn(const Side& s, std::size_t at) {
    return at < s.frontHave ? std::optional<std::uint8_t>(s.front[at]) : std::nullopt;
  }
  static std::string ByteText(const Side& s, std::size_t at) {
    const auto b = ByteIn(s, at);
    return b ? HexByte(*b) : "(none)";
  }

  // Rows pair by caption: the k-th CG5 of A with the k-th CG5 of B. Of the pairs, those
  // outside one longest run that keeps its order in both files are the rows that moved:
  // the fewest whose moves explain B's order.
  void MatchRows() {
    const auto& ra = a_.layout.entries;
    const auto& rb = b_.layout.entries;
    std::map<std::string, std::vector<std::size_t>> inB;
    for (std::size_t j = 0; j < rb.size(); ++j) inB[CaptionText(rb[j].descriptor)].push_back(j);
    std::map<std::string, std::size_t> seen;
    std::vector<std::optional<std::size_t>> partner(ra.size());
    std::vector<bool> paired(rb.size());
    for (std::size_t i = 0; i < ra.size(); ++i) {
      const std::string caption = CaptionText(ra[i].descriptor);
      // Counts the earlier rows of A with this caption. With two CG5 in A and one in B, the second
      // gets k = 1, finds a list of one and stays without a partner.
      const std::size_t k = seen[caption]++;
      const auto it = inB.find(caption);
      if (it != inB.end() && k < it->second.size()) {
        partner[i] = it->second[k];
        paired[*partner[i]] = true;
      }
    }
    std::vector<std::size_t> order;  // B's rows of the pairs, in A's order
    for (const auto& j : partner)
      if (j) order.push_back(*j);
    // If A lists CG5, CG3, CG0 and B lists CG0, CG5, CG3, order is {1, 2, 0} and only CG0 falls
    // outside the run, so one row is told as moved instead of three.
    const std::vector<bool> kept = InLongestIncreasingRun(order);
    // kept has one element per pair, not per row of A, so this index advances only when a pair is
    // handed on.
    std::size_t pairIndex = 0;
    std::size_t nextB = 0;  // rows of B before this one are placed
    auto placeOnlyInB = [&](std::size_t until) {
      for (; nextB < until; ++nextB)
        if (!paired[nextB]) OnlyIn(b_, nextB, Kind::OnlyInB);
    };
    for (std::size_t i = 0; i < ra.size(); ++i) {
      if (!partner[i]) {
        OnlyIn(a_, i, Kind::OnlyInA);
        continue;
      }
      const std::size_t j = *partner[i];
      placeOnlyInB(j);
      // A moved row can have a small j; the max keeps nextB from stepping back, which would list
      // the same rows of B twice.
      nextB = std::max(nextB, j + 1);
      Pair(i, j, !kept[pairIndex++]);
    }
    placeOnlyInB(rb.size());
  }

  // Such a row gets one difference and no look at its image or block, as there is nothing to hold
  // them against. Index, value and offset are filled on its own side only.
  void OnlyIn(Side& s, std::size_t i, Kind kind) {
    const TCGDescriptor& d = s.layout.entries[i].descriptor;
    SbfRowComparison row;
    row.caption = CaptionText(d);
    const bool inA = kind == Kind::OnlyInA;
    (inA ? row.indexA : row.indexB) = i;
    const std::string value = "row " + std::to_string(i) + ", " + Range(d);
    row.differences.push_back(Difference(kind, {}, inA ? value : "", inA ? "" : value,
                                         inA ? std::optional<std::uint64_t>(s.DescriptorAt(i)) : std::nullopt,
                                         inA ? std::nullopt : std::optional<std::uint64_t>(s.DescriptorAt(i)),
                                         row.caption + ": only in " + kSideName[inA ? 0 : 1] + " (" + value + ")"));
    out_.rows.push_back(std::move(row));
  }

  // The caption is the same for both rows, since MatchRows pairs by it. Differences are added in a
  // fixed order: move, descriptor fields, image, block.
  void Pair(std::size_t i, std::size_t j, bool moved) {
    const TCGDescriptor& da = a_.layout.entries[i].descriptor;
    const TCGDescriptor& db = b_.layout.entries[j].descriptor;
    SbfRowComparison row;
    row.caption = CaptionText(da);
    row.indexA = i;
    row.indexB = j;
    const std::uint64_t oa = a_.DescriptorAt(i), ob = b_.DescriptorAt(j);
    // Compares the values as the text that is reported; at is the field's place within the
    // descriptor, added to each row's own descriptor offset.
    auto field = [&](const std::string& name, const std::string& va, const std::string& vb, std::size_t at) {
      if (va != vb)
        row.differences.push_back(Difference(Kind::Field, name, va, vb, oa + at, ob + at,
                                             row.caption + ": " + name + " " + va + " -> " + vb));
    };
    if (moved)
      row.differences.push_back(
          Difference(Kind::Moved, {}, std::to_string(i), std::to_string(j), oa, ob,
                     row.caption + ": moved: row " + std::to_string(i) + " in A, row " + std::to_string(j) + " in B"));
    // An RDL row's RDLNumber is already in the caption that paired the rows, so it is compared
    // only for the others.
    if (da.CGNumber != kRdlCGNumber)
      field("RDLNumber", std::to_string(da.RDLNumber), std::to_string(db.RDLNumber),
            offsetof(TCGDescriptor, RDLNumber));
    // An image that only changed its length shows up under both range and size; one shifted to
    // another address at the same length shows up under range alone.
    field("range", Range(da), Range(db), offsetof(TCGDescriptor, StartAddr));
    field("size", std::to_string(da.ImageSize()), std::to_string(db.ImageSize()), offsetof(TCGDescriptor, EndAddr));
    field("Tag", std::to_string(da.Tag), std::to_string(db.Tag), offsetof(TCGDescriptor, Tag));
    field("Class", std::to_string(da.Class), std::to_string(db.Class), offsetof(TCGDescriptor, Class));
    field("ImageHeader", HexBytesText(da.ImageHeader), HexBytesText(db.ImageHeader),
          offsetof(TCGDescriptor, ImageHeader));
    field("Checksum", HexText16(da.Checksum), HexText16(db.Checksum), offsetof(TCGDescriptor, Checksum));
    field("Mode", std::to_string(da.Mode), std::to_string(db.Mode), offsetof(TCGDescriptor, Mode));

    const ByteRange ia = a_.Image(i), ib = b_.Image(j);
    row.imageA = ia;
    row.imageB = ib;
    if (const std::optional<std::uint64_t> at = FirstDifference(ia, ib)) {
      row.imagesDiffer = true;
      // When all shared bytes match, the first difference falls at the shorter length: images of
      // 100 and 120 bytes that agree that far give 100. Equal lengths never count as a prefix,
      // because then no difference is returned.
      const bool prefix = *at == std::min(ia.length, ib.length);
      row.differences.push_back(Difference(
          Kind::ImageBytes, {}, std::to_string(ia.length), std::to_string(ib.length), ia.offset + *at, ib.offset + *at,
          row.caption + ": image bytes " +
              (prefix ? "alike up to " + Where(*at, ia, ib) + ": A holds " + std::to_string(ia.length) + ", B " +
                            std::to_string(ib.length)
                      : "differ from " + Where(*at, ia, ib))));
    }
    Block(row, i, j);
    out_.rows.push_back(std::move(row));
  }

  // The header and trailer of the blocks the two rows own.
  void Block(SbfRowComparison& row, std::size_t i, std::size_t j) {
    const auto& ea = a_.layout.entries[i];
    const auto& eb = b_.layout.entries[j];
    // With a block on one side only, or on neither, no block difference is reported.
    if (!ea.blockOffset || !eb.blockOffset) return;
    const std::uint64_t ha = *ea.blockOffset, hb = *eb.blockOffset;
    const std::uint64_t ta = *ea.blockEnd - sizeof(TBlockTrailer), tb = *eb.blockEnd - sizeof(TBlockTrailer);
    auto field = [&](const char* name, const std::string& va, const std::string& vb, std::uint64_t atA,
                     std::uint64_t atB) {
      if (va != vb)
        row.differences.push_back(
            Difference(Kind::Block, name, va, vb, atA, atB, row.caption + ": block: " + name + " " + va + " -> " + vb));
    };
    // What a file cut short lacks is its damage, not a difference of values.
    auto inBoth = [&](std::uint64_t atA, std::uint64_t atB, std::size_t n) {
      return atA + n <= a_.layout.fileSize && atB + n <= b_.layout.fileSize;
    };
    // Header and trailer are tested apart, so a file cut within an image can still have its block
    // header compared.
    if (inBoth(ha, hb, sizeof(TBlockHeader))) {
      const auto xa = ReadRecord<TBlockHeader>(a_.file, ha), xb = ReadRecord<TBlockHeader>(b_.file, hb);
      field("BlockHeaderPrefix", HexBytesText(xa.Prefix), HexBytesText(xb.Prefix), ha, hb);
      field("BlockLength", std::to_string(xa.BlockLength), std::to_string(xb.BlockLength),
            ha + offsetof(TBlockHeader, BlockLength), hb + offsetof(TBlockHeader, BlockLength));
      field("BlockAddress", HexText(xa.BlockAddress), HexText(xb.BlockAddress),
            ha + offsetof(TBlockHeader, BlockAddress), hb + offsetof(TBlockHeader, BlockAddress));
    }
    if (inBoth(ta, tb, sizeof(TBlockTrailer))) {
      const auto ya = ReadRecord<TBlockTrailer>(a_.file, ta), yb = ReadRecord<TBlockTrailer>(b_.file, tb);
      // BlockSum is reported at the trailer's own offset, so it must stay the trailer's first
      // field; the same goes for Prefix in the header.
      field("BlockSum", HexText(ya.BlockSum), HexText(yb.BlockSum), ta, tb);
      field("BlockTrailerSuffix", HexBytesText(ya.Suffix), HexBytesText(yb.Suffix),
            ta + offsetof(TBlockTrailer, Suffix), tb + offsetof(TBlockTrailer, Suffix));
    }
  }

  void Trailing() {
    const ByteRange ra = Behind(a_), rb = Behind(b_);
    const std::optional<std::uint64_t> at = FirstDifference(ra, rb);
    if (!at) return;
    // When the shorter side is the beginning of the longer, there is no pair of unequal bytes to
    // point at, so the line gives the two lengths.
    const std::string text = ra.length != rb.length && *at == std::min(ra.length, rb.length)
                                 ? "trailing bytes: " + std::to_string(ra.length) + " behind the last block in A, " +
                                       std::to_string(rb.length) + " in B"
                                 : "trailing bytes differ from " + Where(*at, ra, rb);
    out_.trailing.push_back(Difference(Kind::TrailingBytes, {}, std::to_string(ra.length), std::to_string(rb.length),
                                       ra.offset + *at, rb.offset + *at, text));
  }

  Side& a_;
  Side& b_;
  SbfComparison& out_;
  platform::SideBySide bytes_;
};

}  // namespace

SbfComparison CompareSBF(const std::filesystem::path& a, const std::filesystem::path& b, const ProgressFn& progress) {
  SbfComparison out;
  // Each Side writes into its own element of out.files from construction on, so out has to be
  // declared before them.
  Side sideA(a, out.files[0]);
  Side sideB(b, out.files[1]);
  sideA.FindDamage();
  sideB.FindDamage();
  Comparison(sideA, sideB, out, progress).Run();
  return out;
}

}  // namespace corvane::sbf
