// Compares two arbitrary files: two SBF files, or two CRAMFS images. The input is one byte
// (its low bit: 0 for SBF files, 1 for CRAMFS images), four bytes giving the length of the
// first file (little-endian; what is missing is taken as cut short), the first file, and
// the second file in the rest.
//
// Each pair is compared both ways round and each file with itself. A comparison may refuse
// a file (IoError, CramfsError); anything else is a finding, and so are: a line that is
// empty or breaks, a file found to differ from itself, rows or entries on one side only
// that are not on the other side the other way round, a file size reported wrong, a row's
// image outside its file, and any file written.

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

void CheckCramfs(const vdecsmg::CramfsComparison& c) {
  for (const vdecsmg::EntryDifference& d : c.differences) {
    OneLine(d.text);
    if (d.kind == vdecsmg::EntryDifference::Kind::Changed && d.field.empty()) __builtin_trap();
  }
  for (const auto* problems : {&c.problemsA, &c.problemsB})
    for (const vdecsmg::ListingProblem& p : *problems) OneLine(p.Text);
}

// Entries removed, added and changed; swapped counts removed ones as added.
std::array<std::size_t, 3> Counts(const vdecsmg::CramfsComparison& c, bool swapped = false) {
  using K = vdecsmg::EntryDifference::Kind;
  std::array<std::size_t, 3> n{};
  for (const vdecsmg::EntryDifference& d : c.differences) {
    if (d.kind == K::Changed)
      ++n[2];
    else
      ++n[(d.kind == K::Removed) != swapped ? 0 : 1];
  }
  return n;
}

void CompareImages(const fs::path& a, const fs::path& b, const std::uint64_t sizes[2]) {
  try {
    platform::File fa = platform::File::OpenRead(a);
    platform::File fb = platform::File::OpenRead(b);
    const vdecsmg::ImageInFile ia{&fa, 0, sizes[0], a}, ib{&fb, 0, sizes[1], b};
    try {
      const vdecsmg::CramfsComparison ab = vdecsmg::CompareCramfsImages(ia, ib);
      const vdecsmg::CramfsComparison ba = vdecsmg::CompareCramfsImages(ib, ia);
      CheckCramfs(ab);
      CheckCramfs(ba);
      // The other way round, what was removed is added and the changes are the same.
      if (Counts(ab) != Counts(ba, true)) __builtin_trap();
    } catch (const vdecsmg::CramfsError&) {
    }
    const vdecsmg::CramfsComparison self = vdecsmg::CompareCramfsImages(ia, ia);
    CheckCramfs(self);
    if (!self.differences.empty()) __builtin_trap();
  } catch (const vdecsmg::CramfsError&) {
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
