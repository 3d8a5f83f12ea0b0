// Compares two arbitrary files: two SBF files, or two CRAMFS images as diff takes them
// (their bytes, then their entries). The input is one byte
// (its low bit: 0 for SBF files, 1 for CRAMFS images), four bytes giving the length of the
// first file (little-endian; what is missing is taken as cut short), the first file, and
// the second file in the rest.
//
// Each pair is compared both ways round and each file with itself. A comparison may refuse
// a file (IoError, CramfsError); anything else is a finding, and so are: a line that is
// empty or breaks, a file found to differ from itself, rows or entries on one side only
// that are not on the other side the other way round, a file size reported wrong, a row's
// image outside its file, entries hidden by damage that are not hidden on the other side
// the other way round, and any file written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/io_error.h"
#include "sbf/compare.h"
#include "scratch.h"
#include "vdecsmg/cramfs_compare.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/cramfs_superblock.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

void OneLine(const std::string& text) {
  if (text.empty() || text.find('\n') != std::string::npos || text.find('\r') != std::string::npos) __builtin_trap();
}

void CheckSbf(const sbf::SbfComparison& c, const std::uint64_t sizes[2]) {
  for (int s = 0; s < 2; ++s) {
    if (c.files[s].fileSize != sizes[s]) __builtin_trap();
    for (const sbf::SbfFinding& f : c.files[s].findings) OneLine(f.text);
  }
  for (const sbf::SbfDifference& d : c.header) OneLine(d.text);
  for (const sbf::SbfDifference& d : c.trailing) OneLine(d.text);
  for (const sbf::SbfRowComparison& row : c.rows) {
    if (row.caption.empty() || (!row.indexA && !row.indexB)) __builtin_trap();
    for (const sbf::SbfDifference& d : row.differences) OneLine(d.text);
    if (row.imageA && row.imageA->length > 0 && row.imageA->End() > sizes[0]) __builtin_trap();
    if (row.imageB && row.imageB->length > 0 && row.imageB->End() > sizes[1]) __builtin_trap();
    if (row.imagesDiffer && !(row.indexA && row.indexB)) __builtin_trap();
  }
}

bool SbfAlike(const sbf::SbfComparison& c) {
  if (!c.header.empty() || !c.trailing.empty()) return false;
  for (const sbf::SbfRowComparison& row : c.rows)
    if (!row.differences.empty() || row.imagesDiffer || !row.indexA || !row.indexB) return false;
  return true;
}

// Rows only in the first file, and only in the second.
std::pair<std::size_t, std::size_t> OneSided(const sbf::SbfComparison& c) {
  std::pair<std::size_t, std::size_t> n{0, 0};
  for (const sbf::SbfRowComparison& row : c.rows) {
    if (!row.indexB) ++n.first;
    if (!row.indexA) ++n.second;
  }
  return n;
}

void CompareSbfFiles(const fs::path& a, const fs::path& b, const std::uint64_t sizes[2]) {
  try {
    const sbf::SbfComparison ab = sbf::CompareSBF(a, b, [](int percent) {
      if (percent < 0 || percent > 100) __builtin_trap();
    });
    CheckSbf(ab, sizes);
    // The other way round, the same rows are one-sided, on the other side.
    const std::uint64_t swapped[2] = {sizes[1], sizes[0]};
    const sbf::SbfComparison ba = sbf::CompareSBF(b, a);
    CheckSbf(ba, swapped);
    const auto [onlyA, onlyB] = OneSided(ab);
    if (OneSided(ba) != std::pair{onlyB, onlyA}) __builtin_trap();
    // A file never differs from itself, whatever damage it holds.
    const std::uint64_t same[2] = {sizes[0], sizes[0]};
    const sbf::SbfComparison self = sbf::CompareSBF(a, a);
    CheckSbf(self, same);
    if (!SbfAlike(self)) __builtin_trap();
  } catch (const platform::IoError&) {
  }
}

// Every entry's line shown: one line, a path from the root, a field for each change.
void CheckCramfs(vdecsmg::CramfsComparison& c) {
  for (const vdecsmg::EntryDifference& d : c.differences) {
    const vdecsmg::ShownDifference shown = c.Show(d);
    OneLine(shown.text);
    if (shown.path.empty() || shown.path[0] != '/') __builtin_trap();
    if (d.kind == vdecsmg::EntryDifference::Kind::Changed && d.field.empty()) __builtin_trap();
  }
  for (const auto* problems : {&c.problemsA, &c.problemsB})
    for (const vdecsmg::ListingProblem& p : *problems) OneLine(p.text);
}

// Entries removed, added, changed, and hidden in A and in B; swapped counts them as the
// other way round would.
std::array<std::uint64_t, 5> Counts(const vdecsmg::CramfsComparison& c, bool swapped = false) {
  using K = vdecsmg::EntryDifference::Kind;
  std::array<std::uint64_t, 5> n{};
  for (const vdecsmg::EntryDifference& d : c.differences) {
    switch (d.kind) {
      case K::Removed: ++n[swapped ? 1 : 0]; break;
      case K::Added: ++n[swapped ? 0 : 1]; break;
      case K::Changed: ++n[2]; break;
      case K::Hidden:
        n[swapped ? 4 : 3] += std::stoull(d.a);
        n[swapped ? 3 : 4] += std::stoull(d.b);
        break;
    }
  }
  return n;
}

// As diff takes two files: both must be CRAMFS images; then their bytes, and their
// entries where the bytes differ.
void CompareImages(const fs::path& a, const fs::path& b, const std::uint64_t sizes[2]) {
  try {
    platform::File fa = platform::File::OpenRead(a);
    platform::File fb = platform::File::OpenRead(b);
    if (!vdecsmg::OpenCramfs(fa).IsCramfsImage() || !vdecsmg::OpenCramfs(fb).IsCramfsImage()) return;
    const vdecsmg::ImageInFile ia{&fa, 0, sizes[0], a}, ib{&fb, 0, sizes[1], b};
    vdecsmg::CramfsFilesComparison ab = vdecsmg::CompareCramfsFiles(ia, ib, [](int percent) {
      if (percent < 0 || percent > 100) __builtin_trap();
    });
    vdecsmg::CramfsFilesComparison ba = vdecsmg::CompareCramfsFiles(ib, ia);
    if (ab.fileSizes[0] != sizes[0] || ab.fileSizes[1] != sizes[1]) __builtin_trap();
    if (ab.firstDifference != ba.firstDifference) __builtin_trap();
    if (ab.firstDifference) OneLine(ab.bytesText);
    if (!ab.firstDifference && !(ab.entries.differences.empty() && ab.entries.runsCompared == 0)) __builtin_trap();
    CheckCramfs(ab.entries);
    CheckCramfs(ba.entries);
    // The other way round, what was removed is added, what was hidden in A is hidden in
    // B, and the changes are the same.
    if (Counts(ab.entries) != Counts(ba.entries, true)) __builtin_trap();
    // A file never differs from itself: not in its bytes, and not entry by entry, whatever
    // damage hides.
    if (vdecsmg::CompareCramfsFiles(ia, ia).firstDifference) __builtin_trap();
    try {
      vdecsmg::CramfsComparison self = vdecsmg::CompareCramfsImages(ia, ia);
      CheckCramfs(self);
      if (!self.differences.empty()) __builtin_trap();
    } catch (const vdecsmg::CramfsError&) {
    }
  } catch (const platform::IoError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Scratch scratch;
  scratch.Clear();
  fuzz::Input input(data, size);
  const bool images = (input.Byte() & 1) != 0;
  const std::uint32_t low = input.Little16();
  const std::uint32_t lengthA = low | static_cast<std::uint32_t>(input.Little16()) << 16;
  const auto [bytesA, sizeA] = input.Take(lengthA);
  const auto [bytesB, sizeB] = input.Take(size);
  const fs::path a = scratch.Write(images ? "a.smg" : "a.sbf", bytesA, sizeA);
  const fs::path b = scratch.Write(images ? "b.smg" : "b.sbf", bytesB, sizeB);
  const std::uint64_t sizes[2] = {sizeA, sizeB};

  if (images)
    CompareImages(a, b, sizes);
  else
    CompareSbfFiles(a, b, sizes);

  // Comparing writes nothing.
  scratch.Check([](const std::string& relative, fs::file_type type) {
    return type == fs::file_type::regular &&
           (relative == "a.sbf" || relative == "b.sbf" || relative == "a.smg" || relative == "b.smg");
  });
  return 0;
}
