#include "vdecsmg/extract_cramfs.h"

#include <algorithm>
#include <deque>
#include <string>

#include "platform/host_limits.h"
#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/cramfs_walker.h"
#include "vdecsmg/page_pool.h"
#include "vdecsmg/tree_writer.h"

namespace corvane::vdecsmg {
namespace {

// Events the walk may run ahead of the writing; pages are bounded by the pool's batches.
// It walks on in bulk, when a whole batch is free and there is room for its events or
// when few events are left, so that batches are filled rather than handed out part full.
constexpr std::size_t kLookahead = 1024;
constexpr std::size_t kBatchRoom = 4 * PageBatch::kPages;
constexpr std::size_t kLowWater = 64;

std::string RootFolderName(std::uint8_t cgNumber) { return "rootCG" + std::to_string(cgNumber); }

// The walk and the writing of one tree: the walk runs ahead on this thread, handing
// pages to the pool, and the writer takes its events in order.
std::filesystem::path ExtractCramfsNode(ExtractionState& state, CramfsImage& image, TFSEntry root,
                                        std::uint32_t total, const ExtractOptions& options,
                                        const ProgressFn& Progress, const WarningFn& Warning) {
  const unsigned threads = std::min(options.threads == 0 ? platform::UsableCores() : options.threads, kMaxThreads);
  PagePool pool(image.File(), threads, options.engine);
  CramfsWalker walker(state, image, pool, std::move(root));
  TreeWriter writer(state, image.Path(), total, pool, walker, image.Output(), Progress, Warning);
  std::deque<WalkEvent> events;
  for (;;) {
    if ((pool.HasFree() && events.size() + kBatchRoom <= kLookahead) || events.size() < kLowWater)
      walker.Fill(events, kLookahead);
    if (events.empty()) break;
    WalkEvent event = std::move(events.front());
    events.pop_front();
    writer.Handle(event);
  }
  return writer.Written();
}

}  // namespace

std::filesystem::path CramfsRootFolder(const std::filesystem::path& imagePath, std::uint8_t cgNumber) {
  return JoinPath(imagePath.parent_path().string(), RootFolderName(cgNumber));
}

std::filesystem::path ExtractCramfsImage(const std::filesystem::path& imagePath, std::uint8_t cgNumber,
                                         const ProgressFn& Progress, const WarningFn& Warning,
                                         const ExtractOptions& options) {
  ExtractionState state;
  state.OutputRoot = imagePath.parent_path().string();
  CramfsImage image(imagePath);
  state.ImageFileSize = image.Size();

  // Extraction takes the file system for what it is: its magic number is not asked for.
  const FoundSuperblock found = ReadSuperblock(image.File(), imagePath);
  state.CramfsBase = found.Base;
  TFSEntry root{found.Superblock.Root, RootFolderName(cgNumber)};
  const std::uint32_t total = found.Superblock.Files;

  // The writer holds one folder handle per level of the tree.
  platform::RaiseOpenFileLimit(TreeWriter::kMaxLevels + 256);
  if (Progress) Progress(0);
  return ExtractCramfsNode(state, image, std::move(root), total, options, Progress, Warning);
}

}  // namespace corvane::vdecsmg
