#pragma once
// What differs between two CRAMFS images, read where they lie (a code group inside an SBF
// file), entry by entry: entries only in one of them, and for a path in both its type,
// mode, owner, size, content, link target and device number. Nothing is extracted: file
// contents are compared page by page, so memory is the two listings and a few pages.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "vdecsmg/cramfs_listing.h"

namespace corvane::vdecsmg {

// An image inside an open file: the bytes from start up to end.
struct ImageInFile {
  platform::File* file = nullptr;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::filesystem::path name;  // stands for the image in messages
};

struct EntryDifference {
  enum class Kind { Removed, Added, Changed };
  Kind kind = Kind::Changed;
  std::string path;   // from the root, "/etc/motd", bytes as stored
  std::string field;  // for Changed: "type", "mode", "owner", "size", "content", "target" or "device"
  std::string a, b;   // the values as the text shows them; empty on the side without the entry
  // Where it lies in each file: the entry's words, or for content the page where it first differs.
  std::optional<std::uint64_t> offsetA, offsetB;
  std::string text;  // one line: "/etc/motd: size 8 -> 31"; names escaped
};

struct CramfsComparison {
  std::vector<EntryDifference> differences;  // by path, each folder before what lies in it
  // Damage met in each image: the listing's problems, and files whose pages cannot be read
  // whole ("damaged-page", at the page).
  std::vector<ListingProblem> problemsA, problemsB;
};

// Throws CramfsError when either holds no CRAMFS file system it can read (no magic number,
// a flag asking for another layout), platform::IoError when a file cannot be read.
CramfsComparison CompareCramfsImages(const ImageInFile& a, const ImageInFile& b);

}  // namespace corvane::vdecsmg
