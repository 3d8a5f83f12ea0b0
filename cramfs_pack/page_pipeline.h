#pragma once
// Compresses pages on worker threads, each page into one zlib stream, and hands the
// streams back on the calling thread in the order the pages came in. Memory is a fixed
// ring of batches, whatever the amount of data: when the ring is full, Add waits for
// the oldest batch and hands it to the sink first.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "vdecsmg/cramfs_format.h"

struct libdeflate_compressor;

namespace corvane::cramfs_pack {

class PagePipeline {
 public:
  static constexpr std::size_t kBatchPages = 64;

  // Who a page belongs to; passed back with its stream.
  struct PageTag {
    std::uint32_t node;
    std::uint32_t index;  // page number within the node's data
  };
  using Sink = std::function<void(const PageTag& tag, std::span<const std::uint8_t> stream)>;

  // threads 0: one per core. level: libdeflate's 1..12.
  PagePipeline(unsigned threads, int level, Sink sink);
  ~PagePipeline();
  PagePipeline(const PagePipeline&) = delete;
  PagePipeline& operator=(const PagePipeline&) = delete;

  // Room for whole pages in the batch being filled (a multiple of kPageSize bytes, at
  // least one page). Fill it from the start, then Add each page put there in turn.
  std::span<std::uint8_t> Room();
  // The next page of the room holds length bytes (1..kPageSize) of the page tag names.
  void Add(const PageTag& tag, std::size_t length);
  // Compresses what is left and hands every stream to the sink.
  void Finish();

 private:
  struct Batch;
  struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const noexcept;
  };

  void Stop() noexcept;
  void Submit();
  void DrainOldest();
  void Work(libdeflate_compressor* compressor);

  Sink sink_;
  std::size_t bound_;  // room for one page's stream
  std::vector<std::unique_ptr<Batch>> ring_;
  std::size_t filling_ = 0;  // the batch being filled
  std::size_t oldest_ = 0;   // the oldest batch submitted and not yet drained
  std::size_t inFlight_ = 0;

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable batchDone_;
  std::deque<Batch*> queue_;
  bool stop_ = false;
  std::vector<std::unique_ptr<libdeflate_compressor, CompressorDeleter>> compressors_;  // one per worker
  std::vector<std::thread> workers_;
};

}  // namespace corvane::cramfs_pack
