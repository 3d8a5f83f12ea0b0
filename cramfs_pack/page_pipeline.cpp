#include "cramfs_pack/page_pipeline.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

namespace corvane::cramfs_pack {

using vdecsmg::kPageSize;

struct PagePipeline::Batch {
  std::unique_ptr<std::uint8_t[]> input;
  std::unique_ptr<std::uint8_t[]> output;
  PageTag tags[kBatchPages];
  std::size_t lengths[kBatchPages];  // bytes of each page in, then of its stream out
  std::size_t count = 0;
  bool done = false;  // guarded by the pipeline's mutex
};

void PagePipeline::CompressorDeleter::operator()(libdeflate_compressor* c) const noexcept {
  libdeflate_free_compressor(c);
}

PagePipeline::PagePipeline(unsigned threads, int level, Sink sink)
    : sink_(std::move(sink)), bound_(libdeflate_zlib_compress_bound(nullptr, kPageSize)) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Two batches per worker keep every worker busy while the caller drains and fills.
  std::size_t slots = 2 * static_cast<std::size_t>(threads) + 1;
  for (std::size_t i = 0; i < slots; ++i) {
    auto batch = std::make_unique<Batch>();
    batch->input = std::make_unique_for_overwrite<std::uint8_t[]>(kBatchPages * kPageSize);
    batch->output = std::make_unique_for_overwrite<std::uint8_t[]>(kBatchPages * bound_);
    ring_.push_back(std::move(batch));
  }
  // Made here, so that a failure is an exception of the caller's and not of a worker.
  for (unsigned i = 0; i < threads; ++i) {
    compressors_.emplace_back(libdeflate_alloc_compressor(level));
    if (!compressors_.back()) throw std::bad_alloc();
  }
  try {
    for (auto& c : compressors_) workers_.emplace_back([this, c = c.get()] { Work(c); });
  } catch (...) {
    Stop();
    throw;
  }
}

PagePipeline::~PagePipeline() { Stop(); }

void PagePipeline::Stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  workReady_.notify_all();
  for (auto& worker : workers_) worker.join();
}

std::span<std::uint8_t> PagePipeline::Room() {
  Batch& batch = *ring_[filling_];
  return {batch.input.get() + batch.count * kPageSize, (kBatchPages - batch.count) * kPageSize};
}

void PagePipeline::Add(const PageTag& tag, std::size_t length) {
  Batch& batch = *ring_[filling_];
  batch.tags[batch.count] = tag;
  batch.lengths[batch.count] = length;
  if (++batch.count == kBatchPages) Submit();
}

void PagePipeline::Finish() {
  if (ring_[filling_]->count > 0) Submit();
  while (inFlight_ > 0) DrainOldest();
}

void PagePipeline::Submit() {
  Batch* batch = ring_[filling_].get();
  {
    std::lock_guard lock(mutex_);
    batch->done = false;
    queue_.push_back(batch);
  }
  workReady_.notify_one();
  ++inFlight_;
  filling_ = (filling_ + 1) % ring_.size();
  if (inFlight_ == ring_.size()) DrainOldest();  // the next batch to fill is the oldest one
}

void PagePipeline::DrainOldest() {
  Batch& batch = *ring_[oldest_];
  {
    std::unique_lock lock(mutex_);
    batchDone_.wait(lock, [&] { return batch.done; });
  }
  for (std::size_t i = 0; i < batch.count; ++i)
    sink_(batch.tags[i], {batch.output.get() + i * bound_, batch.lengths[i]});
  batch.count = 0;
  --inFlight_;
  oldest_ = (oldest_ + 1) % ring_.size();
}

void PagePipeline::Work(libdeflate_compressor* compressor) {
  for (;;) {
    Batch* batch;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      batch = queue_.front();
      queue_.pop_front();
    }
    for (std::size_t i = 0; i < batch->count; ++i) {
      // The output room is the bound for a page, so compression cannot run out of it.
      batch->lengths[i] = libdeflate_zlib_compress(compressor, batch->input.get() + i * kPageSize,
                                                   batch->lengths[i], batch->output.get() + i * bound_, bound_);
    }
    {
      std::lock_guard lock(mutex_);
      batch->done = true;
    }
    batchDone_.notify_all();
  }
}

}  // namespace corvane::cramfs_pack
