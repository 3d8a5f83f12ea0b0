#include "vdecsmg/extract_cramfs.h"

#include <deque>
#include <string>

#include "platform/batch_workers.h"
#include "platform/escape.h"
#include "platform/folder_handle.h"
#include "platform/host_limits.h"
#include "platform/path_text.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/cramfs_walker.h"
#include "vdecsmg/page_pool.h"
#include "vdecsmg/tree_writer.h"

namespace corvane::vdecsmg {
namespace {

std::string OutputRootFor(const std::filesystem::path& imagePath, const std::filesystem::path& into) {
  return platform::Utf8Of(into.empty() ? imagePath.parent_path() : into);
}

// Events the walk may run ahead of the writing; pages are bounded by the pool's batches.
// It walks on in bulk, when a whole batch is free and there is room for its events or
// when few events are left, so that batches are filled rather than handed out part full.
constexpr std::size_t kLookahead = 1024;
constexpr std::size_t kBatchRoom = 4 * PageBatch::kPages;
constexpr std::size_t kLowWater = 64;

std::string RootFolderName(std::uint8_t cgNumber) { return "rootCG" + std::to_string(cgNumber); }

// The image opened, or a NoCramfsError naming the code group and the reason.
OpenedCramfs RequireCramfs(ImageAndBuffers& image, std::uint8_t cgNumber) {
  OpenedCramfs opened = OpenCramfs(image.File(), image.Start(), image.Size());
  if (!opened.refusal) return opened;
  const CramfsRefusal& refusal = *opened.refusal;
  const std::string caption = "CG" + std::to_string(cgNumber);
  const std::string name = platform::EscapeForMessage(platform::Utf8Of(image.Path()));
  const std::string where = " at offset " + std::to_string(refusal.offset);
  using Kind = CramfsRefusal::Kind;
  switch (refusal.why) {
    case Kind::CutShort:
      throw NoCramfsError(NoCramfsText(caption) + ": " + name + " ends before the " + std::to_string(kSuperblockSize) +
                              "-byte superblock.",
                          refusal);
    case Kind::BigEndian:
      throw NoCramfsError(caption + "'s image holds a big-endian CRAMFS file system" + where +
                              ", which corvane does not read: " + name + ".",
                          refusal);
    case Kind::NoMagic:
      throw NoCramfsError(NoCramfsText(caption) + ": " + name + " has no CRAMFS magic number" + where + ".", refusal);
    case Kind::UnreadLayout:
    case Kind::UnknownFlags: throw NoCramfsError(FlagRefusalText(refusal, image.Path()), refusal);
  }
  return opened;
}

// The walk and the writing of one tree: the walk runs ahead on this thread, handing
// pages to the pool, and the writer takes its events in order.
std::filesystem::path ExtractCramfsNode(ExtractionState& state, ImageAndBuffers& image, TFSEntry root,
                                        std::uint32_t total, const ExtractOptions& options, const ProgressFn& Progress,
                                        const WarningFn& Warning) {
  const platform::FileStamp before = image.File().Stamp();
  PagePool pool(image.File(), platform::ThreadsFor(options.threads), options.engine);
  CramfsWalker walker(state, image, pool, std::move(root));
  TreeWriter writer(state, total, pool, walker, image.Output(), Progress, Warning, options.incomplete, options.damaged);
  std::deque<WalkEvent> events;
  for (;;) {
    if ((pool.HasFree() && events.size() + kBatchRoom <= kLookahead) || events.size() < kLowWater)
      walker.Fill(events, kLookahead);
    if (events.empty()) break;
    WalkEvent event = std::move(events.front());
    events.pop_front();
    writer.Handle(event);
  }
  writer.ReportLeftOut();
  if (image.File().Stamp() != before)
    writer.ReportIncomplete(platform::EscapeForMessage(platform::Utf8Of(writer.Written())),
                            "the image " + platform::EscapeForMessage(platform::Utf8Of(image.Path())) +
                                " changed while it was read: what was written may mix its old and new contents");
  return writer.Written();
}

}  // namespace

std::filesystem::path CramfsRootFolder(const std::filesystem::path& imagePath, std::uint8_t cgNumber,
                                       const std::filesystem::path& into) {
  return platform::PathFromUtf8(JoinPath(OutputRootFor(imagePath, into), RootFolderName(cgNumber)));
}

CramfsExtraction ExtractCramfsImage(const std::filesystem::path& imagePath, std::uint8_t cgNumber,
                                    const ProgressFn& Progress, const WarningFn& Warning,
                                    const ExtractOptions& options) {
  return ExtractCramfsImage(ImageInside{imagePath}, cgNumber, Progress, Warning, options);
}

CramfsExtraction ExtractCramfsImage(const ImageInside& inside, std::uint8_t cgNumber, const ProgressFn& Progress,
                                    const WarningFn& Warning, const ExtractOptions& options) {
  const std::filesystem::path& imagePath = inside.file;
  const bool whole = inside.start == 0 && inside.end == UINT64_MAX;
  ExtractionState state;
  state.OutputRoot = OutputRootFor(imagePath, options.into);
  ImageAndBuffers image(imagePath, inside.start, inside.end);
  state.ImageFileSize = image.Size();

  const OpenedCramfs found = RequireCramfs(image, cgNumber);
  const CramfsSuperblock& super = found.superblock;
  state.CramfsBase = found.base;
  TFSEntry root{super.Root, RootFolderName(cgNumber)};

  CramfsExtraction result;
  // Work that a user may have done in an earlier tree, or a file of the user's where the
  // root goes, is never written over: a folder is written into an empty folder only, a
  // file only where nothing stands.
  const platform::FolderHandle parent = platform::FolderHandle::OpenChosen(platform::PathFromUtf8(state.OutputRoot));
  using Earlier = platform::FolderHandle::EarlierWork;
  const std::string written = TreeWriter::OutputName(root);
  const Earlier earlier = root.FileType() == kTypeDirectory ? Earlier::NotAnEmptyFolder : Earlier::AnythingStanding;
  if (std::optional<std::string> aside = parent.MoveAsideIfUsed(written, {}, earlier)) {
    result.movedAside = platform::PathFromUtf8(JoinPath(state.OutputRoot, *aside));
    if (options.movedAside)
      options.movedAside(platform::PathFromUtf8(JoinPath(state.OutputRoot, written)), result.movedAside);
  }

  if (super.HasSize() && found.base + super.Size > state.ImageFileSize && Warning)
    Warning("Image cut short",
            platform::EscapeForMessage(platform::Utf8Of(imagePath)) + ": the superblock gives the file system " +
                std::to_string(super.Size) + " bytes, but the " + (whole ? "file" : "image") + " holds only " +
                std::to_string(state.ImageFileSize - std::min(found.base, state.ImageFileSize)) + " from offset " +
                std::to_string(found.base) + "; files whose data lies past its end come out incomplete");

  // The writer holds one folder handle per level of the tree.
  platform::RaiseOpenFileLimit(TreeWriter::kMaxLevels + 256);
  if (Progress) Progress(0);
  result.written = ExtractCramfsNode(state, image, std::move(root), super.Files, options, Progress, Warning);
  result.incomplete = state.Incomplete;
  result.skipped = state.Skipped;
  return result;
}

}  // namespace corvane::vdecsmg
