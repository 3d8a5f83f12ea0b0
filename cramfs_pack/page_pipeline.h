#pragma once
// Compresses pages, each page into one zlib stream (PageCompressor), on worker threads and on the
// calling one (platform::BatchWorkers), and hands the streams back on the calling
// thread in the order the pages came in. Memory is a fixed ring of batches, whatever
// the amount of data: when the ring is full, Add waits for the oldest batch and hands
// it to the sink first.
//
// A page may come with the stored bytes of the same page in the image packed like
// (old_pages.h). Where they give exactly the page, they are its stream: by default they
// are kept without compressing the page at all; at Effort::Best the page is compressed
// too and they are kept unless the new stream is shorter.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "cramfs_pack/page_compressor.h"
#include "platform/batch_workers.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::cramfs_pack {

class PagePipeline {
 public:
  static constexpr std::size_t kBatchPages = 64;

  // Who a page belongs to; passed back with its stream.
  struct PageTag {
    std::uint32_t node;
    std::uint32_t index;  // page number within the node's data
  };
  // reused: the stream is the old image's stored bytes of the page.
  using Sink = std::function<void(const PageTag& tag, std::span<const std::uint8_t> stream, bool reused)>;
  // No stored bytes of an old image come with the page.
  static constexpr std::size_t kNoOld = SIZE_MAX;

  // threads: at least 1 (see platform::ThreadsFor), the calling one included.
  PagePipeline(unsigned threads, Effort effort, Sink sink);
  ~PagePipeline();
  PagePipeline(const PagePipeline&) = delete;
  PagePipeline& operator=(const PagePipeline&) = delete;

  // Room for whole pages in the batch being filled (a multiple of kPageSize bytes, at
  // least one page). Fill it from the start, then Add each page put there in turn.
  std::span<std::uint8_t> Room();
  // Room for the old image's stored bytes of the page Add takes next: OldRoomSize() bytes.
  // Older stored pages that need more are never kept (a page of 4096 bytes needs no more).
  std::uint8_t* OldRoom();
  std::size_t OldRoomSize() const noexcept { return bound_; }
  // The next page of the room holds length bytes (1..kPageSize) of the page tag names;
  // oldLength bytes of OldRoom() (0 for a page stored in 0 bytes) are the old image's, or
  // none (kNoOld).
  void Add(const PageTag& tag, std::size_t length, std::size_t oldLength = kNoOld);
  // Compresses what is left and hands every stream to the sink.
  void Finish();

 private:
  struct Batch;

  std::vector<std::unique_ptr<Batch>> Ring(unsigned threads) const;  // after bound_
  struct Worker;
  static std::vector<std::unique_ptr<Worker>> Workers(unsigned threads, Effort effort);
  void Submit();
  void DrainOldest();
  void Compress(Batch& batch, Worker& worker) const;

  Sink sink_;
  Effort effort_;
  std::size_t bound_;                          // room for one page's stream
  std::vector<std::unique_ptr<Batch>> ring_;   // by slot of workers_
  std::vector<std::unique_ptr<Worker>> work_;  // one per thread, [0] the calling one's
  platform::BatchWorkers workers_;             // last: stopped before what it works on goes
};

}  // namespace corvane::cramfs_pack
