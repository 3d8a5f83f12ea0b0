// Lists an arbitrary image. The listing may refuse it (IoError, CramfsError); anything
// else is a finding, and so are paths that could leave a folder, a CRC reported as
// matching when it was not computed, and any file written.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/io_error.h"
#include "scratch.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/cramfs_listing.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

bool PlainPath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Scratch scratch;
  scratch.Clear();
  fs::path image = scratch.Write("image.smg", data, size);

  try {
    vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(image);
    if (listing.entries.empty() || !listing.PathOf(0).empty()) __builtin_trap();
    // Every entry lies in a folder listed before it; its path, made one after another as
    // ls makes them, is the one made from the root, and a plain relative one.
    vdecsmg::PathMaker paths(listing);
    for (std::size_t i = 1; i < listing.entries.size(); ++i) {
      const std::size_t parent = listing.entries[i].parent;
      if (parent >= i || listing.entries[parent].entry.FileType() != vdecsmg::kTypeDirectory) __builtin_trap();
      const std::string& path = paths.PathOf(i);
      if (!PlainPath(path) || path != listing.PathOf(i)) __builtin_trap();
    }
    // Each link's target read again: at most a page.
    platform::File file = platform::File::OpenRead(image);
    vdecsmg::LinkTargetReader targets(file, listing);
    for (const vdecsmg::ListedEntry& e : listing.entries)
      if (e.entry.FileType() == vdecsmg::kTypeSymlink && targets.Read(e.entry).text.size() > vdecsmg::kPageSize)
        __builtin_trap();
    if (listing.CrcMatches() && (!listing.computedCrc || !listing.superblock.HasCrc())) __builtin_trap();
    if (listing.superblock.HasCrc() && listing.computedCrc && !listing.CrcMatches() && listing.problems.empty())
      __builtin_trap();
  } catch (const platform::IoError&) {
  } catch (const vdecsmg::CramfsError&) {
  }
  scratch.Check([](const std::string& relative, fs::file_type type) {
    return relative == "image.smg" && type == fs::file_type::regular;
  });
  return 0;
}
