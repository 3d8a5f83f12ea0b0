#include "cramfs_pack/folder_compare.h"

#include "cramfs_pack/pack_cramfs.h"
#include "platform/file.h"
#include "platform/scratch_file.h"

namespace corvane::cramfs_pack {

vdecsmg::ShownComparison CompareFolderWithImage(const std::filesystem::path& folder, const std::filesystem::path& image,
                                                const std::filesystem::path& scratchFolder,
                                                const ProgressFn& progress) {
  PackOptions options;
  options.like = image;
  platform::File packed = platform::CreateScratchFile(scratchFolder);
  // What the pack would warn of (owners cut to the format's width, problems of the image)
  // is told by the pack itself; here only the differences count.
  const PackSummary summary = PackCramfsImage(folder, packed, options, progress, nullptr);
  platform::File original = platform::File::OpenRead(image);
  const vdecsmg::ImageInFile a{&original, 0, original.Size(), image};
  const vdecsmg::ImageInFile b{&packed, 0, summary.imageSize, folder};
  vdecsmg::CramfsComparison comparison = vdecsmg::CompareCramfsImages(a, b);
  return vdecsmg::ShowAll(comparison);
}

}  // namespace corvane::cramfs_pack
