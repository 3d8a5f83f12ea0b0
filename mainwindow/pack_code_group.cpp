#include "mainwindow/pack_code_group.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include "cramfs_pack/pack_cramfs.h"
#include "mainwindow/earlier_trees.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "sbf/code_group_table.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::mainwindow {
namespace {

// More would mean something else is at work in the folder.
constexpr int kMaxSuffix = 9999;

// How 打包 CG packs: like the row's image, each page in the smallest stream the packer
// can make or the image's own stored page where that gives the same bytes and is no
// longer, so that an edited tree has the best chance to fit where the old one was.
cramfs_pack::PackOptions PackOptionsLike(const std::filesystem::path& image) {
  cramfs_pack::PackOptions options;
  options.like = image;
  options.compression = cramfs_pack::Effort::Best;
  return options;
}

}  // namespace

std::filesystem::path TakeFreeImageName(const std::filesystem::path& folder, const sbf::TCGDescriptor& d) {
  std::string name = sbf::SmgFileName(d);
  name.resize(name.size() - 4);  // ".smg"
  for (int k = 1; k <= kMaxSuffix; ++k) {
    const std::filesystem::path path = folder / (name + "_" + std::to_string(k) + ".smg");
    if (platform::File::CreateNew(path)) return path;
  }
  platform::ThrowErrno(EEXIST, folder / (name + "_" + std::to_string(kMaxSuffix) + ".smg"));
}

PackedCodeGroup PackCodeGroup(const sbf::TCGDescriptor& d, const std::filesystem::path& image,
                              const std::string& caption, const ProgressFn& progress, const WarningFn& warning,
                              const std::filesystem::path& workFolder) {
  vdecsmg::RequireCramfsImage(image, caption);
  PackedCodeGroup packed;
  packed.folder = vdecsmg::CramfsRootFolder(image, d.CGNumber, workFolder);
  std::error_code ec;
  if (!std::filesystem::is_directory(packed.folder, ec)) {
    const std::string folder = platform::EscapeForMessage(packed.folder.string());
    std::string text = caption + " has no extracted tree to pack: there is no folder " + folder + ". ";
    // Edits the user made may wait where an open or an extraction moved them.
    if (const std::optional<std::filesystem::path> earlier = EarlierTree(packed.folder))
      text += "An earlier tree lies in " + platform::EscapeForMessage(earlier->string()) + ": move it to " + folder +
              " to pack it, or extract the image first (解析 CG).";
    else
      text += "Extract the image first (解析 CG).";
    throw PackRefused(text);
  }

  const std::filesystem::path folder =
      !workFolder.empty() ? workFolder : (image.has_parent_path() ? image.parent_path() : ".");
  packed.image = TakeFreeImageName(folder, d);
  try {
    const cramfs_pack::PackSummary summary =
        cramfs_pack::PackCramfsImage(packed.folder, packed.image, PackOptionsLike(image), progress, warning);
    packed.size = summary.imageSize;
    packed.oldSize = summary.likeSize;
    packed.reusedFiles = summary.reusedFiles;
    packed.compressedFiles = summary.compressedFiles;
  } catch (...) {
    platform::DeleteFile(packed.image);
    throw;
  }
  return packed;
}

}  // namespace corvane::mainwindow
