#include "vdecsmg/extract_cramfs.h"

#include <string>

#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/cramfs_records.h"
#include "vdecsmg/cramfs_walker.h"

namespace corvane::vdecsmg {
namespace {

std::string RootFolderName(std::uint8_t cgNumber) { return "rootCG" + std::to_string(cgNumber); }

}  // namespace

std::filesystem::path CramfsRootFolder(const std::filesystem::path& imagePath, std::uint8_t cgNumber) {
  return JoinPath(imagePath.parent_path().string(), RootFolderName(cgNumber));
}

void ExtractCramfsImage(const std::filesystem::path& imagePath, std::uint8_t cgNumber, const ProgressFn& Progress,
                        const WarningFn& Warning) {
  ExtractionState state;
  state.OutputRoot = imagePath.parent_path().string();
  CramfsImage image(imagePath);
  state.ImageFileSize = image.Size();

  std::uint8_t superblock[kSuperblockSize];
  std::size_t got = image.File().ReadAt(0, superblock, sizeof superblock);
  // The marker test is made once: whatever lies at 4096 is then taken as the superblock.
  if (got >= sizeof(std::uint32_t) && LoadLittle32(superblock) == kPrefixMarker) {
    state.CramfsBase = kPrefixedBase;
    got = image.File().ReadAt(state.CramfsBase, superblock, sizeof superblock);
  }
  if (got < kSuperblockSize)
    throw CramfsError("The file " + imagePath.string() + " is not a CRAMFS image: it ends before the " +
                      std::to_string(kSuperblockSize) + "-byte superblock at offset " +
                      std::to_string(state.CramfsBase) + ".");

  TFSEntry root = TFSEntry::FromBytes(superblock + kRootEntryOffset);
  root.Name = RootFolderName(cgNumber);
  std::uint32_t total = LoadLittle32(superblock + kFileCountOffset);

  if (Progress) Progress(0);
  ExtractCramfsNode(state, image, root, state.OutputRoot, total, Progress, Warning);
}

}  // namespace corvane::vdecsmg
