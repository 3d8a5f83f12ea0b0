#pragma once
// Pages on their way from the image to the output, and the threads that inflate them.
//
// The walk gathers the pages of the files ahead into batches (where each page's stored
// bytes lie) and submits them. A batch is read and inflated whole, in the order
// submitted, by one of the pool's workers, or by the thread that writes the files when
// it would otherwise wait. That thread takes the pages in the same order, so the files
// come out as one thread would write them. Batches are few and of fixed size, which
// bounds the memory whatever the image, and large enough that handing them between
// threads costs little beside inflating them.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "vdecsmg/block_inflater.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::vdecsmg {

struct PageBatch {
  static constexpr std::size_t kPages = 16;
  enum class State { Free, Filling, Pending, Working, Done };

  struct Page {
    std::uint64_t position = 0;  // of its stored bytes in the image
    std::size_t stored = 0;      // stored length, 1..kMaxStoredPage
    BlockInflater::Result result;
    std::exception_ptr failure;  // the image could not be read there
  };

  const std::uint8_t* Inflated(std::size_t index) const noexcept { return out.data() + index * kPageSize; }

  std::array<Page, kPages> pages;
  std::size_t count = 0;
  std::array<std::uint8_t, kPages * kPageSize> out;
  std::atomic<State> state = State::Free;
  bool awaited = false;  // by the writing thread; a batch never awaited may still be at work
};

class PagePool {
 public:
  // threads - 1 workers; with one thread every batch is read and inflated by the one that
  // awaits it. image is read from every thread (pread: no shared position).
  PagePool(platform::File& image, unsigned threads, InflateEngine engine);
  ~PagePool();
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;

  // A batch to fill, or nullptr when all are on their way. Never waits.
  PageBatch* Acquire();
  bool HasFree() const noexcept { return !free_.empty(); }
  // Hands a filled batch over.
  void Submit(PageBatch* batch);
  // The batch once inflated. Does the work here if no worker has taken it, and while a
  // worker has, takes on the next pending batch rather than idle.
  const PageBatch& Await(PageBatch* batch);
  // Gives a batch back, awaited or not, once its last page has been taken.
  void Release(PageBatch* batch);

 private:
  struct Worker {
    explicit Worker(InflateEngine engine);
    BlockInflater inflater;
    std::unique_ptr<std::uint8_t[]> stored;  // the stored bytes of one batch
  };

  void Stop() noexcept;
  void Work(Worker& worker);
  // Takes the oldest pending batch and does it; called and returns with the lock held.
  void DoNext(std::unique_lock<std::mutex>& lock, Worker& worker);
  void Inflate(PageBatch& batch, Worker& worker);

  platform::File& image_;
  std::vector<std::unique_ptr<Worker>> workers_;  // [0] for the awaiting thread
  std::unique_ptr<PageBatch[]> batches_;
  std::vector<PageBatch*> free_;  // used by the walking and writing thread only

  std::mutex mutex_;  // guards what follows
  std::deque<PageBatch*> pending_;
  bool stop_ = false;
  bool awaiting_ = false;  // the writing thread sleeps until a batch is done
  unsigned sleeping_ = 0;  // workers without work
  std::condition_variable work_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::vdecsmg
