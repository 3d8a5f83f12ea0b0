#include "cramfs_pack/page_pipeline.h"

#include <new>
#include <utility>

namespace corvane::cramfs_pack {

using vdecsmg::kPageSize;

struct PagePipeline::Batch {
  std::unique_ptr<std::uint8_t[]> input;
  std::unique_ptr<std::uint8_t[]> output;
  PageTag tags[kBatchPages];
  std::size_t lengths[kBatchPages];  // bytes of each page in, then of its stream out
  std::size_t count = 0;
};

// Made here, so that a failure is an exception of the caller's and not of a worker.
std::vector<std::unique_ptr<PageCompressor>> PagePipeline::Compressors(unsigned threads, Effort effort) {
  std::vector<std::unique_ptr<PageCompressor>> compressors;
  for (unsigned i = 0; i < threads; ++i) compressors.push_back(std::make_unique<PageCompressor>(effort));
  return compressors;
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
      bound_(PageCompressor::Bound()),
      ring_(Ring(threads)),
      compressors_(Compressors(threads, effort)),
      workers_(threads, [this](std::size_t slot, unsigned worker) { Compress(*ring_[slot], *compressors_[worker]); }) {}

PagePipeline::~PagePipeline() = default;

std::span<std::uint8_t> PagePipeline::Room() {
  Batch& batch = *ring_[workers_.Filling()];
  return {batch.input.get() + batch.count * kPageSize, (kBatchPages - batch.count) * kPageSize};
}

void PagePipeline::Add(const PageTag& tag, std::size_t length) {
  Batch& batch = *ring_[workers_.Filling()];
  batch.tags[batch.count] = tag;
  batch.lengths[batch.count] = length;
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
    sink_(batch.tags[i], {batch.output.get() + i * bound_, batch.lengths[i]});
  batch.count = 0;
  workers_.ReleaseOldest();
}

void PagePipeline::Compress(Batch& batch, PageCompressor& compressor) const {
  for (std::size_t i = 0; i < batch.count; ++i) {
    // The output room is the bound for a page, so compression cannot run out of it.
    batch.lengths[i] =
        compressor.Compress({batch.input.get() + i * kPageSize, batch.lengths[i]}, batch.output.get() + i * bound_);
  }
}

}  // namespace corvane::cramfs_pack
