#include "vdecsmg/page_pool.h"

#include <algorithm>

namespace corvane::vdecsmg {
namespace {

constexpr std::size_t kStoredBytes = PageBatch::kPages * kMaxStoredPage;

// Two batches for each thread: one at work, one waiting.
std::size_t BatchCount(unsigned threads) { return 2 * static_cast<std::size_t>(threads); }

}  // namespace

PagePool::Worker::Worker(InflateEngine engine)
    : inflater(engine), stored(std::make_unique_for_overwrite<std::uint8_t[]>(kStoredBytes)) {}

PagePool::PagePool(platform::File& image, unsigned threads, InflateEngine engine) : image_(image) {
  threads = std::max(threads, 1u);
  for (unsigned i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>(engine));
  const std::size_t count = BatchCount(threads);
  batches_ = std::make_unique<PageBatch[]>(count);
  for (std::size_t i = count; i > 0; --i) free_.push_back(&batches_[i - 1]);
  try {
    for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this, i] { Work(*workers_[i]); });
  } catch (...) {
    Stop();
    throw;
  }
}

PagePool::~PagePool() { Stop(); }

void PagePool::Stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

PageBatch* PagePool::Acquire() {
  if (free_.empty()) return nullptr;
  PageBatch* batch = free_.back();
  free_.pop_back();
  batch->count = 0;
  batch->awaited = false;
  batch->state.store(PageBatch::State::Filling, std::memory_order_relaxed);
  return batch;
}

void PagePool::Submit(PageBatch* batch) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    batch->state.store(PageBatch::State::Pending, std::memory_order_relaxed);
    pending_.push_back(batch);
    wake = sleeping_ > 0;
  }
  if (wake) work_.notify_one();
}

const PageBatch& PagePool::Await(PageBatch* batch) {
  batch->awaited = true;
  if (batch->state.load(std::memory_order_acquire) == PageBatch::State::Done) return *batch;
  std::unique_lock lock(mutex_);
  while (batch->state.load(std::memory_order_acquire) != PageBatch::State::Done) {
    if (!pending_.empty()) {
      DoNext(lock, *workers_[0]);
    } else {
      awaiting_ = true;
      done_.wait(lock);
      awaiting_ = false;
    }
  }
  return *batch;
}

void PagePool::Release(PageBatch* batch) {
  if (!batch->awaited) {
    // None of its pages was needed: take it back from the queue, or let its worker finish.
    std::unique_lock lock(mutex_);
    auto queued = std::find(pending_.begin(), pending_.end(), batch);
    if (queued != pending_.end()) {
      pending_.erase(queued);
    } else {
      awaiting_ = true;
      done_.wait(lock, [batch] { return batch->state.load() != PageBatch::State::Working; });
      awaiting_ = false;
    }
  }
  batch->state.store(PageBatch::State::Free, std::memory_order_relaxed);
  free_.push_back(batch);
}

void PagePool::DoNext(std::unique_lock<std::mutex>& lock, Worker& worker) {
  PageBatch* batch = pending_.front();
  pending_.pop_front();
  batch->state.store(PageBatch::State::Working, std::memory_order_relaxed);
  lock.unlock();
  Inflate(*batch, worker);
  lock.lock();
  batch->state.store(PageBatch::State::Done, std::memory_order_release);
}

void PagePool::Work(Worker& worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty() && !stop_) {
      ++sleeping_;
      work_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      --sleeping_;
    }
    if (stop_) return;
    DoNext(lock, worker);
    if (awaiting_) done_.notify_one();
  }
}

void PagePool::Inflate(PageBatch& batch, Worker& worker) {
  // The pages of neighbouring files lie one after another: one read fetches them all.
  // Pages that lie apart, or a read that fails, are taken one by one.
  std::uint64_t first = UINT64_MAX, end = 0;
  for (std::size_t i = 0; i < batch.count; ++i) {
    first = std::min(first, batch.pages[i].position);
    end = std::max(end, batch.pages[i].position + batch.pages[i].stored);
  }
  std::size_t got = 0;
  bool together = end - first <= kStoredBytes;
  if (together) {
    try {
      got = image_.ReadAt(first, worker.stored.get(), static_cast<std::size_t>(end - first));
    } catch (...) {
      together = false;
    }
  }
  for (std::size_t i = 0; i < batch.count; ++i) {
    PageBatch::Page& page = batch.pages[i];
    const std::uint8_t* stored = worker.stored.get();
    std::size_t present = 0;
    try {
      if (together) {
        const auto at = static_cast<std::size_t>(page.position - first);
        stored += at;
        present = got > at ? std::min(got - at, page.stored) : 0;
      } else {
        present = image_.ReadAt(page.position, worker.stored.get(), page.stored);
      }
      page.result = worker.inflater.Inflate({stored, present}, batch.out.data() + i * kPageSize);
    } catch (...) {
      page.failure = std::current_exception();
    }
  }
}

}  // namespace corvane::vdecsmg
