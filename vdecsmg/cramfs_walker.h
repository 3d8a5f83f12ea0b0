#pragma once
// The walk over one CRAMFS image: the extraction state, the open image with the
// buffers of the extraction, and the walker that turns the image into WalkEvents.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/file.h"
#include "vdecsmg/cramfs_format.h"
#include "vdecsmg/entry_list_walk.h"
#include "vdecsmg/image_read_buffer.h"
#include "vdecsmg/page_pointers.h"
#include "vdecsmg/page_pool.h"
#include "vdecsmg/walk_event.h"

namespace corvane::vdecsmg {

// Lives for one extraction; nothing of it outlives the extraction.
struct ExtractionState {
  std::string OutputRoot;           // the image's folder; the root folder is made in it
  std::uint64_t CramfsBase = 0;     // where the file system starts in the image: 0 or 4096
  std::uint64_t ImageFileSize = 0;  // for the "Read beyond EOF" test and pages past the end
  std::uint64_t NodeCount = 0;      // entries finished so far
  std::uint64_t Incomplete = 0;     // entries reported as not whole
  std::uint64_t Skipped = 0;        // entries not written at all, those below a skipped folder included
};

// The image opened for reading, with the extraction's buffers: a read buffer for entry
// lists and one for pointer tables in one, and an output area that collects inflated pages
// into large writes in the other.
// The pages' stored bytes are read by the PagePool. Each buffer stays under 128 KiB:
// larger ones cost a fresh mapping of memory on every extraction under the sanitizers
// the fuzz targets run with, which made those runs ten times slower.
class ImageAndBuffers {
 public:
  static constexpr std::size_t kListWindowSize = 32 << 10;
  static constexpr std::size_t kTableWindowSize = 32 << 10;
  static constexpr std::size_t kOutputSize = 96 << 10;
  static_assert(kOutputSize % kPageSize == 0);

  // The whole file, or the bytes from start up to end of it (a code group inside an SBF
  // file): nothing past end is read, and offsets count from the start of the file.
  explicit ImageAndBuffers(const std::filesystem::path& path, std::uint64_t start = 0, std::uint64_t end = UINT64_MAX);

  const std::filesystem::path& Path() const noexcept { return file_.Path(); }
  std::uint64_t Start() const noexcept { return start_; }
  // Where the image ends in the file.
  std::uint64_t Size() const noexcept { return size_; }
  platform::File& File() noexcept { return file_; }
  ImageReadBuffer& Lists() noexcept { return lists_; }
  ImageReadBuffer& Tables() noexcept { return tables_; }
  std::span<std::uint8_t> Output() noexcept { return {output_.get(), kOutputSize}; }

 private:
  platform::File file_;
  std::uint64_t start_;
  std::uint64_t size_;
  std::unique_ptr<std::uint8_t[]> windows_;
  std::unique_ptr<std::uint8_t[]> output_;
  ImageReadBuffer lists_;
  ImageReadBuffer tables_;
};

// Appends the host's separator ("/"; "\\" on Windows) and name to path, or name alone to an
// empty path or one ending in a separator.
void AppendPathName(std::string& path, const std::string& name);
// parent and name joined the same way.
std::string JoinPath(const std::string& parent, const std::string& name);

// Walks the tree under the root entry in the order it is written: each directory's
// entries as stored, each one's whole subtree before the next (through EntryListWalk).
// It reads the image only, never the output, so the same image always gives the same
// events; reading runs ahead of the writing by what the caller lets it.
class CramfsWalker {
 public:
  CramfsWalker(const ExtractionState& state, ImageAndBuffers& image, PagePool& pool, TFSEntry root);

  // Walks on, appending to events, until they number `room`, a page needs a batch and
  // none is free, or the walk is done; the batch being filled is then submitted, so
  // every Page event handed out belongs to a submitted batch. A failure to read the
  // image becomes a Failure event that ends the walk.
  void Fill(std::deque<WalkEvent>& events, std::size_t room);
  bool Done() const noexcept { return done_; }

  // The writer will not write the directory of this serial: the walk goes on through it
  // (its entries still count), but its files' pages are no longer read or inflated.
  void Abandon(std::uint64_t serial) noexcept;

 private:
  // What the walk keeps of a directory whose entry list it walks.
  struct OpenDirectory {
    std::uint64_t serial;
    bool abandoned;
  };
  using Lists = EntryListWalk<OpenDirectory>;
  struct OpenFile {
    std::size_t pages = 0;  // pages to hand out
    std::size_t next = 0;
  };

  void Visit(TFSEntry entry, bool isRoot, std::deque<WalkEvent>& events);
  void BeginFile(TFSEntry entry, std::deque<WalkEvent>& events);
  bool NextPage(std::deque<WalkEvent>& events);
  bool Abandoned() const noexcept { return !lists_.Empty() && lists_.Innermost().abandoned; }

  const ExtractionState& state_;
  PagePool& pool_;
  TFSEntry root_;
  bool rootVisited_ = false;
  bool done_ = false;
  std::uint64_t serials_ = 0;
  Lists lists_;
  PagePointers pointers_;  // of the file being walked
  OpenFile file_;
  PageBatch* batch_ = nullptr;  // being filled
};

}  // namespace corvane::vdecsmg
