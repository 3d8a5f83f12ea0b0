#pragma once
// 打包 CG: packs the tree that 解析 CG wrote of a row's image back into a new image of
// the same form, the way `corvane-cli pack FOLDER NEW --like IMAGE --best` does: links,
// devices, modes, owners, the volume name and a 4096-byte prefix come back from the
// row's current image, and so do its stored pages where they give the same bytes and are
// no longer. No windows here; the window runs it off its thread.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/report.h"
#include "sbf/records.h"

namespace corvane::mainwindow {

// The row cannot be packed: nothing was extracted of its image. The message says what to do.
class PackRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PackedCodeGroup {
  std::filesystem::path folder;  // the tree packed: rootCG<n> in the folder worked in
  std::filesystem::path image;   // the new image
  std::uint64_t size = 0;        // of the new image
  std::uint64_t oldSize = 0;     // of the image it is to replace
  // Files and links that kept the old image's stored pages, and those compressed anew.
  std::uint32_t reusedFiles = 0;
  std::uint32_t compressedFiles = 0;
};

// The image name of d with a suffix after the address (CG34_0x00400000_1.smg), the
// first number whose file does not exist in folder, made there empty at once: a pack
// into it replaces a file that this command made, never one that was there.
std::filesystem::path TakeFreeImageName(const std::filesystem::path& folder, const sbf::TCGDescriptor& d);

// Packs rootCG<CGNumber> in workFolder like image into a new image in workFolder (named
// by TakeFreeImageName); an empty workFolder is the image's folder. caption names the row
// in messages. Throws vdecsmg::NoCramfsError before anything is written when image holds
// no CRAMFS file system, PackRefused when the folder does not exist (naming an earlier
// tree moved aside, see earlier_trees.h, when there is one); on any error of the pack itself
// (platform::IoError, cramfs_pack::PackError) the new file is removed again.
PackedCodeGroup PackCodeGroup(const sbf::TCGDescriptor& d, const std::filesystem::path& image,
                              const std::string& caption, const ProgressFn& progress, const WarningFn& warning,
                              const std::filesystem::path& workFolder = {});

}  // namespace corvane::mainwindow
