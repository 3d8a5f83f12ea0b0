#include "cramfs_pack/pack_cramfs.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "cramfs_pack/data_writer.h"
#include "cramfs_pack/entry_lists.h"
#include "cramfs_pack/folder_handles.h"
#include "cramfs_pack/identical_data.h"
#include "cramfs_pack/image_output.h"
#include "cramfs_pack/like_image.h"
#include "cramfs_pack/old_pages.h"
#include "cramfs_pack/pack_error.h"
#include "cramfs_pack/page_pipeline.h"
#include "cramfs_pack/source_walk.h"
#include "platform/batch_workers.h"
#include "platform/folder_handle.h"
#include "platform/save_file.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::cramfs_pack {
namespace {

vdecsmg::CramfsSuperblock NewSuperblock(const PackOptions& options, const LikeImage* like) {
  vdecsmg::CramfsSuperblock super;
  super.Flags = vdecsmg::kFlagFsidVersion2 | vdecsmg::kFlagSortedDirs;
  std::memcpy(super.Signature.data(), vdecsmg::kCramfsSignature, vdecsmg::kSignatureSize);
  std::string name = like != nullptr ? like->Superblock().VolumeName() : kDefaultVolumeName;
  if (options.volumeName) name = *options.volumeName;
  if (name.size() > vdecsmg::kVolumeNameSize)
    throw PackError("the volume name \"" + EscapedPath(name) + "\" is longer than " +
                    std::to_string(vdecsmg::kVolumeNameSize) + " bytes");
  std::memcpy(super.Name.data(), name.data(), name.size());
  if (like != nullptr) super.Edition = like->Superblock().Edition;
  return super;
}

// Feeds the bytes of one node's data to the pipeline, page by page, each with the old
// image's stored bytes of the same page where old is given and has them.
class DataFeeder {
 public:
  // old: the pages of like's image, or none.
  DataFeeder(PagePipeline& pipeline, FolderHandles& folders, OldPages* old, const LikeImage* like)
      : pipeline_(pipeline), folders_(folders), old_(old), like_(like) {}

  void Feed(std::uint32_t at, const PackNode& node) {
    oldPages_ = 0;
    if (old_ != nullptr && node.old != PackNode::kNoOld) {
      old_->Open(like_->Old(node.old));
      oldPages_ = old_->Pages();
    }
    if (IsSymlink(node)) {
      FeedFrom(at, node.target.size(), [&](std::span<std::uint8_t> room, std::uint64_t done) {
        std::memcpy(room.data(), node.target.data() + done, room.size());
        return room.size();
      });
      return;
    }
    platform::File file = folders_.OpenFile(at);
    FeedFrom(at, node.size,
             [&](std::span<std::uint8_t> room, std::uint64_t) { return file.Read(room.data(), room.size()); });
    CheckUnchanged(file, node.disk);
  }

 private:
  template <typename Read>
  void FeedFrom(std::uint32_t at, std::uint64_t size, Read read) {
    std::uint32_t page = 0;
    for (std::uint64_t done = 0; done < size;) {
      std::span<std::uint8_t> room = pipeline_.Room();
      room = room.first(static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), size - done)));
      std::size_t got = read(room, done);
      if (got < room.size()) throw PackError(EscapedPath(folders_.DiskPath(at)) + " shrank while it was packed");
      for (std::size_t k = 0; k < got; k += vdecsmg::kPageSize) {
        const std::size_t length = std::min(vdecsmg::kPageSize, got - k);
        pipeline_.Add({at, page}, length, OldPage(page, length));
        ++page;
      }
      done += got;
    }
  }

  // The old image's stored bytes of page k, put in the pipeline's room for them, when it has
  // a page k of that length.
  std::size_t OldPage(std::uint32_t k, std::size_t length) {
    if (k >= oldPages_ || old_->Share(k) != length) return PagePipeline::kNoOld;
    return old_->Read(k, pipeline_.OldRoom(), pipeline_.OldRoomSize()).value_or(PagePipeline::kNoOld);
  }

  PagePipeline& pipeline_;
  FolderHandles& folders_;
  OldPages* old_;
  const LikeImage* like_;
  std::size_t oldPages_ = 0;  // of the node being fed
};

// What became of each node's pages: how many were kept as the old image stored them, and
// the bytes they take.
struct PageTally {
  explicit PageTally(std::size_t nodes) : reused(nodes, 0), stored(nodes, 0) {}
  void Note(const PagePipeline::PageTag& tag, std::size_t length, bool wasReused) {
    reused[tag.node] += wasReused ? 1 : 0;
    stored[tag.node] += static_cast<std::uint32_t>(length);
  }
  std::vector<std::uint32_t> reused;
  std::vector<std::uint32_t> stored;  // streams only: at most 4096 pages of at most Bound() bytes
};

// Fills in what packing like an image did: files reused and compressed anew and, when the
// new image is larger, which data grew most (also given as a warning). Only those few are
// kept while the nodes are looked at, and only their paths are made.
void SummarizeReuse(const PackTree& tree, const std::vector<std::uint32_t>& order,
                    const std::vector<std::uint32_t>& owner, const PageTally& tally, const LikeImage& like,
                    OldPages& old, PackSummary& summary, const WarningFn& Warning) {
  struct Growth {
    std::uint32_t node;
    std::size_t place;  // in order: the earlier of two that grew alike comes first
    std::uint64_t was, takes;
    bool Before(const Growth& other) const noexcept {
      return takes - was != other.takes - other.was ? takes - was > other.takes - other.was : place < other.place;
    }
  };
  std::vector<Growth> most;  // at most kGrownShown, most first
  const bool larger = summary.imageSize > summary.likeSize;
  const std::vector<bool> shared = larger ? like.SharedData() : std::vector<bool>();
  for (std::size_t place = 0; place < order.size(); ++place) {
    const std::uint32_t at = order[place];
    const PackNode& node = tree.nodes[at];
    const std::uint64_t pages = PagesOf(node);
    if (pages == 0) continue;
    const std::uint32_t from = owner[at];
    summary.reusedPages += from == at ? tally.reused[at] : 0;
    if (tally.reused[from] == PagesOf(tree.nodes[from]))
      ++summary.reusedFiles;
    else
      ++summary.compressedFiles;
    if (!larger) continue;
    const std::uint64_t takes = from == at ? pages * vdecsmg::kPointerSize + tally.stored[at] : 0;
    const std::uint64_t was =
        node.old != PackNode::kNoOld && !shared[node.old] ? old.StoredBytes(like.Old(node.old)) : 0;
    if (takes <= was) continue;
    const Growth growth{at, place, was, takes};
    if (most.size() == kGrownShown && !growth.Before(most.back())) continue;
    if (most.size() == kGrownShown) most.pop_back();
    most.insert(std::find_if(most.begin(), most.end(), [&](const Growth& g) { return growth.Before(g); }), growth);
  }
  if (!larger) return;
  for (const Growth& g : most) summary.grown.push_back({tree.PathOf(g.node), g.was, g.takes});
  if (!Warning) return;
  std::string text = "the new image takes " + std::to_string(summary.imageSize - summary.likeSize) +
                     " bytes more than the one it was packed like (" + std::to_string(summary.imageSize) + " against " +
                     std::to_string(summary.likeSize) + ")";
  for (std::size_t i = 0; i < summary.grown.size(); ++i) {
    const GrownData& grown = summary.grown[i];
    text += i == 0 ? "; the data that grew most: " : ", ";
    text += EscapedPath("/" + grown.path) + " (+" + std::to_string(grown.takes - grown.was) + " bytes" +
            (grown.was == 0 ? ", new" : "") + ")";
  }
  Warning("Larger image", text);
}

// The image, written into the file that output opens once the tree has been read.
PackSummary Pack(const std::filesystem::path& folder, const std::function<platform::File&()>& output,
                 const PackOptions& options, const ProgressFn& Progress, const WarningFn& Warning) {
  // An extraction holds the folder alone while it writes: a tree read meanwhile would be
  // part of one. Packs only read, so they may share it.
  const platform::FolderHandle source = platform::FolderHandle::OpenChosen(folder);
  source.Lock(platform::FolderHandle::LockKind::Shared);
  std::optional<LikeImage> like;
  if (options.like) like.emplace(*options.like, Warning);
  vdecsmg::CramfsSuperblock super = NewSuperblock(options, like ? &*like : nullptr);
  PackTree tree = WalkSourceFolder(folder, like ? &*like : nullptr);

  FolderHandles folders(tree, folder);
  const std::vector<std::uint32_t> order = tree.DepthFirstOrder();
  const std::vector<std::uint32_t> owner = FindIdenticalData(tree, order, folders);
  std::uint64_t totalPages = 0;
  PackSummary summary;
  for (std::uint32_t at : order) {
    if (owner[at] == at)
      totalPages += PagesOf(tree.nodes[at]);
    else
      ++summary.sharedData;
  }
  const std::uint64_t listsEnd = PlaceEntryLists(tree);
  if (listsEnd > vdecsmg::kMaxImageSize)
    throw PackError("the entry lists of the folder take " + std::to_string(listsEnd) +
                    " bytes; a CRAMFS image holds at most 256 MiB");

  const std::vector<std::uint8_t> noPrefix;
  const std::vector<std::uint8_t>& prefix = like ? like->Prefix() : noPrefix;
  std::optional<OldPages> old;
  if (like) old.emplace(like->Path(), like->Base(), like->End());
  ImageOutput out(output(), prefix.size(), listsEnd);
  DataWriter data(out, tree, totalPages, Progress);
  PageTally tally(tree.nodes.size());
  if (Progress) Progress(0);
  {
    PagePipeline pipeline(platform::ThreadsFor(options.threads), options.compression,
                          [&](const PagePipeline::PageTag& tag, std::span<const std::uint8_t> stream, bool reused) {
                            data.Page(tag, stream);
                            tally.Note(tag, stream.size(), reused);
                          });
    DataFeeder feeder(pipeline, folders, old && options.reuse ? &*old : nullptr, like ? &*like : nullptr);
    for (std::uint32_t at : order)
      if (owner[at] == at && PagesOf(tree.nodes[at]) > 0) feeder.Feed(at, tree.nodes[at]);
    pipeline.Finish();
  }
  super.Size = static_cast<std::uint32_t>(data.Finish());
  // An image packed like one with the holes flag keeps it, as it keeps its pages stored in
  // 0 bytes; the flag is never added: the kernel and fsck.cramfs read such a page as zeros
  // without it, and fsck.cramfs refuses every image that has it.
  if (like && options.reuse && like->Superblock().HasHoles()) super.Flags |= vdecsmg::kFlagHoles;
  for (std::uint32_t at : order) tree.nodes[at].dataOffset = tree.nodes[owner[at]].dataOffset;

  super.Blocks = static_cast<std::uint32_t>(data.Pages());
  super.Files = static_cast<std::uint32_t>(tree.nodes.size());
  super.Crc = 0;
  std::vector<std::uint8_t> head = EncodeHead(tree, super, listsEnd, Warning);
  uLong crc = crc32(0, head.data(), static_cast<uInt>(head.size()));
  crc = crc32_combine(crc, data.Crc(), static_cast<z_off_t>(data.Length()));
  vdecsmg::StoreLittle32(head.data() + vdecsmg::kCrcOffset, static_cast<std::uint32_t>(crc));
  out.WriteAt(prefix.size(), head);
  out.WriteAt(0, prefix);

  summary.imageSize = prefix.size() + super.Size;
  summary.entries = super.Files;
  summary.pages = data.Pages();
  if (like) {
    summary.likeSize = like->End();
    SummarizeReuse(tree, order, owner, tally, *like, *old, summary, Warning);
  }
  return summary;
}

}  // namespace

PackSummary PackCramfsImage(const std::filesystem::path& folder, const std::filesystem::path& image,
                            const PackOptions& options, const ProgressFn& Progress, const WarningFn& Warning) {
  std::optional<platform::SaveFile> save;
  const PackSummary summary = Pack(
      folder, [&]() -> platform::File& { return save.emplace(image).Output(); }, options, Progress, Warning);
  save->Commit();
  return summary;
}

PackSummary PackCramfsImage(const std::filesystem::path& folder, platform::File& image, const PackOptions& options,
                            const ProgressFn& Progress, const WarningFn& Warning) {
  return Pack(
      folder, [&]() -> platform::File& { return image; }, options, Progress, Warning);
}

}  // namespace corvane::cramfs_pack
