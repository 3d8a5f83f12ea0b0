#pragma once
// What differs between two SBF files, each read once, front to back: the header texts
// (and any other byte of the header area), the rows only in one file, and for rows in
// both (the k-th CG5 of one file with the k-th CG5 of the other) their place, their
// descriptor fields, their image bytes and their block's header and trailer; last the
// bytes behind the last block. Two images are read side by side through two 1 MiB
// buffers up to their first differing byte, so memory stays flat whatever their size.
// What breaks a file's structure (a file cut short, a BlockLength that does not fit its
// descriptor) is reported as a finding of that file, and the rest is compared as far as
// the file goes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/report.h"
#include "sbf/byte_range.h"
#include "sbf/inspect.h"

namespace corvane::sbf {

struct SbfDifference {
  enum class Kind {
    HeaderText,   // field: "product", "version", "format", "date", "superFile"
    HeaderBytes,  // other bytes of the header area, and byte 769
    OnlyInA,      // a row only in the first file
    OnlyInB,
    Moved,          // a row in both that moved: one of the fewest whose moves explain B's order
    Field,          // field: "RDLNumber", "range", "size", "Tag", "Class", "ImageHeader", "Checksum", "Mode"
    ImageBytes,     // the images of a row in both
    Block,          // field: "BlockHeaderPrefix", "BlockLength", "BlockAddress", "BlockSum", "BlockTrailerSuffix"
    TrailingBytes,  // the bytes behind the last block
  };
  Kind kind = Kind::Field;
  std::string field;
  std::string a, b;                               // the values as the text shows them; empty on a side that has none
  std::optional<std::uint64_t> offsetA, offsetB;  // where in each file it lies, or where the bytes first differ
  std::string text;                               // one line, names escaped; a row's line starts with its caption
};

struct SbfRowComparison {
  std::string caption;  // "CG5", "RDL1"
  std::optional<std::size_t> indexA, indexB;
  std::vector<SbfDifference> differences;
  // For a row in both: where its image lies in each file, as far as the file holds it.
  std::optional<ByteRange> imageA, imageB;
  bool imagesDiffer = false;
};

struct SbfFileFindings {
  std::uint64_t fileSize = 0;
  std::vector<SbfFinding> findings;
};

struct SbfComparison {
  std::array<SbfFileFindings, 2> files;
  std::vector<SbfDifference> header;
  std::vector<SbfRowComparison> rows;  // A's order, each row only in B behind the row it follows in B
  std::vector<SbfDifference> trailing;
};

// Throws platform::IoError when a file cannot be opened or read; damage is reported.
// Progress: the share of the image bytes of both files (and of the bytes behind their last
// blocks) compared so far.
SbfComparison CompareSBF(const std::filesystem::path& a, const std::filesystem::path& b,
                         const ProgressFn& progress = {});

}  // namespace corvane::sbf
