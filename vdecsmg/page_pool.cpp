/*
 * Reads and inflates batches of stored pages on several threads. The caller fills a batch it got
 * from Acquire and submits it; a worker then runs Inflate on it with that worker's own context,
 * leaving each page's result or its exception in the batch.
 */
#include "vdecsmg/page_pool.h"

#include <algorithm>
#include <utility>

namespace corvane::vdecsmg {
namespace {

constexpr std::size_t kStoredBytes = PageBatch::kPages * kMaxStoredPage;

}  // namespace

PagePool::Context::Context(InflateEngine engine)
    : inflater(engine), stored(std::make_unique_for_overwrite<std::uint8_t[]>(kStoredBytes)) {}

std::vector<std::unique_ptr<PagePool::Context>> PagePool::Contexts(unsigned threads, InflateEngine engine) {
  std::vector<std::unique_ptr<Context>> contexts;
  for (unsigned i = 0; i < threads; ++i) contexts.push_back(std::make_unique<Context>(engine));
  return contexts;
}

PagePool::PagePool(platform::File& image, unsigned threads, InflateEngine engine)
    : image_(image),
      contexts_(Contexts(threads, engine)),
      batches_(std::make_unique<PageBatch[]>(platform::BatchWorkers::BatchesFor(threads))),
      workers_(threads, [this](std::size_t slot, unsigned worker) { Inflate(batches_[slot], *contexts_[worker]); }) {}

PageBatch* PagePool::Acquire() {
  if (!workers_.HasFree()) return nullptr;
  PageBatch* batch = &batches_[workers_.Filling()];
  batch->count = 0;
  return batch;
}

void PagePool::Inflate(PageBatch& batch, Context& context) {
  // The pages of neighbouring files lie one after another: one read fetches them all.
  // Pages that lie apart, or a read that fails, are taken one by one.
  std::uint64_t first = UINT64_MAX, end = 0;
  for (std::size_t i = 0; i < batch.count; ++i) {
    first = std::min(first, batch.pages[i].position);
    end = std::max(end, batch.pages[i].position + batch.pages[i].stored);
  }
  std::size_t got = 0;
  // Pages at 1000 (500 stored) and 1500 (300 stored) span 800 bytes and take one read; a span
  // wider than the buffer forces single reads.
  bool together = end - first <= kStoredBytes;
  if (together) {
    try {
      got = image_.ReadAt(first, context.stored.get(), static_cast<std::size_t>(end - first));
    } catch (...) {
      together = false;
    }
  }
  for (std::size_t i = 0; i < batch.count; ++i) {
    PageBatch::Page& page = batch.pages[i];
    const std::uint8_t* stored = context.stored.get();
    std::size_t present = 0;
    try {
      if (together) {
        const auto at = static_cast<std::size_t>(page.position - first);
        stored += at;
        // After a short read the pages behind it get fewer bytes or none: with 700 got, a page at
        // 500 storing 300 has 200 present.
        present = got > at ? std::min(got - at, page.stored) : 0;
      } else {
        present = image_.ReadAt(page.position, context.stored.get(), page.stored);
      }
      page.result = context.inflater.Inflate({stored, present}, batch.out.data() + i * kPageSize);
    } catch (...) {
      // Kept with the page rather than thrown out of the worker, so that the thread taking the
      // page can rethrow it and the other pages are still inflated.
      page.failure = std::current_exception();
    }
  }
}

}  // namespace corvane::vdecsmg
