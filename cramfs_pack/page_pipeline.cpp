#include "cramfs_pack/page_pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "cramfs_pack/old_pages.h"

namespace corvane::cramfs_pack {

using vdecsmg::kPageSize;

struct PagePipeline::Batch {
  std::unique_ptr<std::uint8_t[]> input;
  // Each page's stream; first the old image's stored bytes of the page, where it has them.
  std::unique_ptr<std::uint8_t[]> output;
  PageTag tags[kBatchPages];
  std::size_t lengths[kBatchPages];     // bytes of each page in, then of its stream out
  std::size_t oldLengths[kBatchPages];  // or kNoOld
  bool reused[kBatchPages];
  std::size_t count = 0;
};

// What one thread works with.
struct PagePipeline::Worker {
  explicit Worker(Effort effort)
      : compressor(effort), stream(std::make_unique_for_overwrite<std::uint8_t[]>(PageCompressor::Bound())) {}
  PageCompressor compressor;
  StoredPageMatch match;
  std::unique_ptr<std::uint8_t[]> stream;  // a page's own stream, beside the old one
};

// Made here, so that a failure is an exception of the caller's and not of a worker.
std::vector<std::unique_ptr<PagePipeline::Worker>> PagePipeline::Workers(unsigned threads, Effort effort) {
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned i = 0; i < threads; ++i) workers.push_back(std::make_unique<Worker>(effort));
  return workers;
}

std::vector<std::unique_ptr<PagePipeline::Batch>> PagePipeline::Ring(unsigned threads) const {
  std::vector<std::unique_ptr<Batch>> ring;
  for (std::size_t i = 0; i < platform::BatchWorkers::BatchesFor(threads); ++i) {
    auto batch = std::make_unique<Batch>();
    batch->input = std::make_unique_for_overwrite<std::uint8_t[]>(kBatchPages * kPageSize);
    batch->output = std::make_unique_for_overwrite<std::uint8_t[]>(kBatchPages * bound_);
    ring.push_back(std::move(batch));
  }
  return ring;
}

PagePipeline::PagePipeline(unsigned threads, Effort effort, Sink sink)
    : sink_(std::move(sink)),
      effort_(effort),
      bound_(PageCompressor::Bound()),
      ring_(Ring(threads)),
      work_(Workers(threads, effort)),
      workers_(threads, [this](std::size_t slot, unsigned worker) { Compress(*ring_[slot], *work_[worker]); }) {}

PagePipeline::~PagePipeline() = default;

std::span<std::uint8_t> PagePipeline::Room() {
  Batch& batch = *ring_[workers_.Filling()];
  return {batch.input.get() + batch.count * kPageSize, (kBatchPages - batch.count) * kPageSize};
}

std::uint8_t* PagePipeline::OldRoom() {
  Batch& batch = *ring_[workers_.Filling()];
  return batch.output.get() + batch.count * bound_;
}

void PagePipeline::Add(const PageTag& tag, std::size_t length, std::size_t oldLength) {
  Batch& batch = *ring_[workers_.Filling()];
  batch.tags[batch.count] = tag;
  batch.lengths[batch.count] = length;
  batch.oldLengths[batch.count] = oldLength;
  if (++batch.count == kBatchPages) Submit();
}

void PagePipeline::Finish() {
  if (ring_[workers_.Filling()]->count > 0) Submit();
  while (workers_.Handed() > 0) DrainOldest();
}

void PagePipeline::Submit() {
  workers_.Submit();
  if (!workers_.HasFree()) DrainOldest();  // the next batch to fill is the oldest one
}

void PagePipeline::DrainOldest() {
  Batch& batch = *ring_[workers_.AwaitOldest()];
  for (std::size_t i = 0; i < batch.count; ++i)
    sink_(batch.tags[i], {batch.output.get() + i * bound_, batch.lengths[i]}, batch.reused[i]);
  batch.count = 0;
  workers_.ReleaseOldest();
}

void PagePipeline::Compress(Batch& batch, Worker& worker) const {
  for (std::size_t i = 0; i < batch.count; ++i) {
    const std::span<const std::uint8_t> page(batch.input.get() + i * kPageSize, batch.lengths[i]);
    std::uint8_t* out = batch.output.get() + i * bound_;
    const bool hasOld = batch.oldLengths[i] != kNoOld;
    const std::span<const std::uint8_t> old(out, hasOld ? batch.oldLengths[i] : 0);
    // The rooms are the bound for a page, so compression cannot run out of them.
    if (effort_ == Effort::Default) {
      batch.reused[i] = hasOld && worker.match.Gives(old, page);
      if (!batch.reused[i]) batch.lengths[i] = worker.compressor.Compress(page, out);
    } else {
      const std::size_t length = worker.compressor.Compress(page, worker.stream.get());
      batch.reused[i] = hasOld && old.size() <= length && worker.match.Gives(old, page);
      if (!batch.reused[i]) {
        std::memcpy(out, worker.stream.get(), length);
        batch.lengths[i] = length;
      }
    }
    if (batch.reused[i]) batch.lengths[i] = old.size();
  }
}

}  // namespace corvane::cramfs_pack
