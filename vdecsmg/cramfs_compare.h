#pragma once
// What differs between two CRAMFS images, read where they lie (a code group inside an SBF
// file, or an image file), entry by entry: entries only in one of them, and for a path in
// both its type, mode, owner, size, content, link target and device number. Nothing is
// extracted: file contents are compared page by page, and a data run that several entries
// share is compared once for each pair of runs, so the time follows the bytes of the
// files rather than the names for them. Memory is the two listings (a tree of names) and
// a few pages; a path is made only where a difference is shown.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/report.h"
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
  enum class Kind {
    Removed,
    Added,
    Changed,
    Hidden,  // entries of a folder that damage to its entry list on one side keeps from being compared
  };
  Kind kind = Kind::Changed;
  std::string field;  // for Changed: "type", "mode", "owner", "size", "content", "target" or "device"
  // The entry in each listing, by its place in entries; none on the side without it. For
  // Hidden, the folder on both sides.
  std::optional<std::uint32_t> entryA, entryB;
  // The values as the text shows them; empty on the side without the entry. A target is
  // read again when shown. For Hidden: how many entries of each side could not be compared.
  std::string a, b;
  // Where it lies in each file: the entry's words, or for content the page where it first differs.
  std::optional<std::uint64_t> offsetA, offsetB;
  std::uint64_t byte = 0;  // for content: the first byte that differs
};

// A difference as a line shows it, made when asked for: a difference is kept in a few
// dozen bytes, its path and its line are not.
struct ShownDifference {
  std::string path;  // from the root, "/etc/motd", bytes as stored
  std::string a, b;  // the values; empty on a side without the entry
  std::string text;  // one line: "/etc/motd: size 8 -> 31"; names escaped so that it reads back to one entry
};

class CramfsComparison {
 public:
  CramfsComparison();
  ~CramfsComparison();
  CramfsComparison(CramfsComparison&&) noexcept;
  CramfsComparison& operator=(CramfsComparison&&) noexcept;

  std::vector<EntryDifference> differences;  // by path, each folder before what lies in it
  // Damage met in each image: the listing's problems, and files whose pages cannot be read
  // whole (DamagedPage, at the page).
  std::vector<ListingProblem> problemsA, problemsB;
  // Pairs of data runs whose contents were compared: a pair that several pairs of entries
  // share counts once.
  std::uint64_t runsCompared = 0;

  // Reads link targets again: the files compared must still be open.
  ShownDifference Show(const EntryDifference& difference);

 private:
  friend CramfsComparison CompareCramfsImages(const ImageInFile& a, const ImageInFile& b);
  struct Sides;
  std::unique_ptr<Sides> sides_;
};

// Throws NoCramfsError when either holds no CRAMFS file system it can read (no magic number,
// a flag asking for another layout), platform::IoError when a file cannot be read.
CramfsComparison CompareCramfsImages(const ImageInFile& a, const ImageInFile& b);

// A comparison with every line made, for a caller that keeps what differs after the files
// are closed (the window, which asks about an edited tree later). Its lines cost their
// paths: for what a user changed, not for any two images.
struct ShownComparison {
  struct Difference {
    EntryDifference::Kind kind = EntryDifference::Kind::Changed;
    std::string field;  // as in EntryDifference
    ShownDifference shown;
  };
  std::vector<Difference> differences;
  std::vector<ListingProblem> problemsA, problemsB;
};

// Every difference shown, while the files compared are still open.
ShownComparison ShowAll(CramfsComparison& comparison);

// Two image files compared: their bytes side by side up to the first that differs, and
// where they differ, the entries of the file systems they hold.
struct CramfsFilesComparison {
  std::uint64_t fileSizes[2] = {0, 0};
  // The first byte that differs (the length of the shorter file where it is the start of
  // the longer), with a line saying so; none when the files are alike.
  std::optional<std::uint64_t> firstDifference;
  std::string bytesText;
  // The entries, when the bytes differ. An image corvane does not read (flags asking for
  // another layout, big-endian, cut short inside its superblock) is not compared: that is
  // a NotCramfs problem of its side.
  CramfsComparison entries;
};

// Both files must be CRAMFS images (OpenCramfs(...).IsCramfsImage()) and stay open
// while differences are shown. Progress: the share of their bytes compared. Throws
// platform::IoError when a file cannot be read.
CramfsFilesComparison CompareCramfsFiles(const ImageInFile& a, const ImageInFile& b, const ProgressFn& progress = {});

}  // namespace corvane::vdecsmg
