/*
 * Runs the caller's batches on a ring of slots. Each slot goes from Free through Pending, Working
 * and Done back to Free, and pending_ passes slot numbers to whoever is idle. The calling thread
 * submits, awaits and releases; oldest_ and handed_ are its own and need no lock. The mutex is
 * dropped while a batch is worked on, so batches run side by side.
 */
#include "platform/batch_workers.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/host_limits.h"

namespace corvane::platform {

unsigned ThreadsFor(unsigned asked) noexcept { return std::min(asked == 0 ? UsableCores() : asked, kMaxThreads); }

BatchWorkers::BatchWorkers(unsigned threads, Work work) : work_(std::move(work)), slots_(BatchesFor(threads)) {
  assert(threads >= 1);
  try {
    for (unsigned worker = 1; worker < threads; ++worker) threads_.emplace_back([this, worker] { Run(worker); });
  } catch (...) {
    // Threads already started must be joined here: no destructor runs for a half-built object, and
    // destroying a joinable std::thread terminates the program.
    Stop();
    throw;
  }
}

BatchWorkers::~BatchWorkers() { Stop(); }

void BatchWorkers::Stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void BatchWorkers::Submit() {
  const std::size_t slot = Filling();
  slots_[slot].awaited = false;
  slots_[slot].failure = nullptr;
  bool wake;
  {
    std::lock_guard lock(mutex_);
    slots_[slot].state.store(State::Pending, std::memory_order_relaxed);
    pending_.push_back(slot);
    // Read under the lock: a worker not counted here checks pending_ again before it sleeps, so no
    // wake-up is lost.
    wake = sleeping_ > 0;
  }
  if (wake) workReady_.notify_one();
  ++handed_;
}

std::size_t BatchWorkers::AwaitOldest() {
  Slot& slot = slots_[oldest_];
  slot.awaited = true;
  // Pairs with the release store in DoNext: seeing Done without the lock also shows the batch's
  // results and failure.
  if (slot.state.load(std::memory_order_acquire) != State::Done) {
    std::unique_lock lock(mutex_);
    while (slot.state.load(std::memory_order_acquire) != State::Done) {
      if (!pending_.empty()) {
        DoNext(lock, 0);
      } else {
        awaiting_ = true;
        batchDone_.wait(lock);
        awaiting_ = false;
      }
    }
  }
  // The slot stays the oldest after a throw; ReleaseOldest must still free it.
  if (slot.failure) std::rethrow_exception(slot.failure);
  return oldest_;
}

void BatchWorkers::ReleaseOldest() {
  Slot& slot = slots_[oldest_];
  if (!slot.awaited) {
    std::unique_lock lock(mutex_);
    auto queued = std::find(pending_.begin(), pending_.end(), oldest_);
    if (queued != pending_.end()) {
      pending_.erase(queued);
    } else {
      // Not queued and never awaited: a worker has it or has finished it.
      awaiting_ = true;
      batchDone_.wait(lock, [&slot] { return slot.state.load() != State::Working; });
      awaiting_ = false;
    }
  }
  slot.state.store(State::Free, std::memory_order_relaxed);
  // With 2 threads there are 4 slots, so slot 3 is followed by slot 0.
  oldest_ = (oldest_ + 1) % slots_.size();
  --handed_;
}

void BatchWorkers::DoNext(std::unique_lock<std::mutex>& lock, unsigned worker) {
  const std::size_t next = pending_.front();
  pending_.pop_front();
  Slot& slot = slots_[next];
  slot.state.store(State::Working, std::memory_order_relaxed);
  lock.unlock();
  try {
    work_(next, worker);
  } catch (...) {
    slot.failure = std::current_exception();
  }
  lock.lock();
  slot.state.store(State::Done, std::memory_order_release);
}

void BatchWorkers::Run(unsigned worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty() && !stop_) {
      ++sleeping_;
      workReady_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      --sleeping_;
    }
    if (stop_) return;
    DoNext(lock, worker);
    if (awaiting_) batchDone_.notify_one();
  }
}

}  // namespace corvane::platform
