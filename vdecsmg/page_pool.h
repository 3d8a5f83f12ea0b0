#pragma once
// Pages on their way from the image to the output, and the threads that inflate them.
//
// The walk gathers the pages of the files ahead into batches (where each page's stored
// bytes lie) and submits them. A batch is read and inflated whole, in the order
// submitted, by one of the pool's workers, or by the thread that writes the files when
// it would otherwise wait (platform::BatchWorkers). That thread takes the pages in the
// same order, so the files come out as one thread would write them. Batches are few and
// of fixed size, which bounds the memory whatever the image, and large enough that
// handing them between threads costs little beside inflating them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/batch_workers.h"
#include "platform/file.h"
#include "vdecsmg/block_inflater.h"
#include "vdecsmg/cramfs_format.h"

namespace corvane::vdecsmg {

struct PageBatch {
  static constexpr std::size_t kPages = 16;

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
};

class PagePool {
 public:
  // threads: at least 1 (see platform::ThreadsFor), the calling one included. image is
  // read from every thread (pread: no shared position).
  PagePool(platform::File& image, unsigned threads, InflateEngine engine);

  // A batch to fill, or nullptr when all are on their way. Never waits.
  PageBatch* Acquire();
  bool HasFree() const noexcept { return workers_.HasFree(); }
  // Hands over the batch Acquire gave.
  void Submit() { workers_.Submit(); }
  // The oldest batch submitted and not released, the one whose pages come next, once
  // inflated. Does the work here if no worker has taken it, and while a worker has,
  // takes on the next pending batch rather than idle.
  const PageBatch& AwaitOldest() { return batches_[workers_.AwaitOldest()]; }
  // Gives the oldest batch back, awaited or not, once its last page has been taken.
  void ReleaseOldest() { workers_.ReleaseOldest(); }

 private:
  struct Context {
    explicit Context(InflateEngine engine);
    BlockInflater inflater;
    std::unique_ptr<std::uint8_t[]> stored;  // the stored bytes of one batch
  };

  static std::vector<std::unique_ptr<Context>> Contexts(unsigned threads, InflateEngine engine);
  void Inflate(PageBatch& batch, Context& context);

  platform::File& image_;
  std::vector<std::unique_ptr<Context>> contexts_;  // one per thread, [0] the calling one's
  std::unique_ptr<PageBatch[]> batches_;            // by slot of workers_
  platform::BatchWorkers workers_;                  // last: stopped before what it works on goes
};

}  // namespace corvane::vdecsmg
