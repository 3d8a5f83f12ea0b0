#pragma once
// Work done in batches on worker threads and taken back in the order it was handed
// over: extraction inflates pages this way, pack compresses them.
//
// The caller keeps a ring of Batches() batches of its own and refers to them by slot.
// It fills the next free slot, submits it, and takes the slots back oldest first.
// Workers do submitted batches oldest first; a caller that waits for a batch does
// pending ones itself rather than sleep, so with one thread all work happens on the
// calling thread. The ring bounds the memory, whatever the amount of work. Everything
// but the work itself happens on the calling thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::platform {

// Threads at most for one piece of work, whatever is asked for: more only cost memory.
inline constexpr unsigned kMaxThreads = 64;

// The threads to use when asked for `asked`, the calling one included: 0 takes one per
// usable core. At least 1 and at most kMaxThreads.
unsigned ThreadsFor(unsigned asked) noexcept;

class BatchWorkers {
 public:
  // Does the batch in slot on the context of worker: 0 is the calling thread, 1 to
  // threads - 1 the pool's own. What it throws is rethrown by AwaitOldest.
  using Work = std::function<void(std::size_t slot, unsigned worker)>;

  // Two batches for each thread: one at work, one waiting.
  static constexpr std::size_t BatchesFor(unsigned threads) noexcept { return 2 * static_cast<std::size_t>(threads); }

  // threads: at least 1 (see ThreadsFor), the calling one included; threads - 1 workers
  // are started.
  BatchWorkers(unsigned threads, Work work);
  // Workers finish the batch at hand; batches still pending are not done.
  ~BatchWorkers();
  BatchWorkers(const BatchWorkers&) = delete;
  BatchWorkers& operator=(const BatchWorkers&) = delete;

  std::size_t Batches() const noexcept { return slots_.size(); }
  // Whether a slot is free to fill: fewer than Batches() are submitted and not released.
  bool HasFree() const noexcept { return handed_ < slots_.size(); }
  // Slots submitted and not yet released.
  std::size_t Handed() const noexcept { return handed_; }
  // The slot to fill next; a free one only while HasFree().
  std::size_t Filling() const noexcept { return (oldest_ + handed_) % slots_.size(); }

  // Hands the slot Filling() over to the workers. Needs HasFree().
  void Submit();
  // Waits until the oldest slot submitted is done, doing pending batches meanwhile, and
  // returns it. Rethrows what its work threw. Needs Handed() > 0.
  std::size_t AwaitOldest();
  // Takes the oldest slot back, awaited or not: one never awaited is taken off the queue,
  // or waited for while a worker has it. Needs Handed() > 0.
  void ReleaseOldest();

 private:
  enum class State { Free, Pending, Working, Done };
  struct Slot {
    std::atomic<State> state = State::Free;
    bool awaited = false;        // by the calling thread
    std::exception_ptr failure;  // written by whoever does the batch, before it is Done
  };

  void Stop() noexcept;
  void Run(unsigned worker);
  // Takes the oldest pending batch and does it; called and returns with the lock held.
  void DoNext(std::unique_lock<std::mutex>& lock, unsigned worker);

  Work work_;
  std::vector<Slot> slots_;
  std::size_t oldest_ = 0;  // of the calling thread, as is handed_
  std::size_t handed_ = 0;

  std::mutex mutex_;  // guards what follows
  std::deque<std::size_t> pending_;
  bool stop_ = false;
  bool awaiting_ = false;  // the calling thread sleeps until a batch is done
  unsigned sleeping_ = 0;  // workers without work
  std::condition_variable workReady_;
  std::condition_variable batchDone_;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::platform
