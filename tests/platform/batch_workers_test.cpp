// BatchWorkers: batches come back in the order handed over whatever the number of
// threads, a waiting caller works instead of sleeping, batches given back unawaited are
// dropped or waited for, failures reach the caller; and the rule for the thread count.

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows/native.h"
#else
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/batch_workers.h"
#include "platform/host_limits.h"

namespace corvane::platform {
namespace {

// One flag a thread can wait for.
class Signal {
 public:
  void Set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

TEST(BatchWorkers, BatchesComeBackInTheOrderHandedOverOnAnyNumberOfThreads) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    struct Batch {
      int input = 0;
      int output = 0;
      int times = 0;  // the batch was done this often since it was filled
    };
    std::vector<Batch> batches(BatchWorkers::BatchesFor(threads));
    BatchWorkers workers(threads, [&](std::size_t slot, unsigned worker) {
      EXPECT_LT(worker, threads);
      batches[slot].output = batches[slot].input * batches[slot].input;
      ++batches[slot].times;
    });
    ASSERT_EQ(workers.Batches(), 2 * threads);

    std::vector<int> results;
    auto takeOldest = [&] {
      Batch& batch = batches[workers.AwaitOldest()];
      EXPECT_EQ(batch.times, 1);
      results.push_back(batch.output);
      workers.ReleaseOldest();
    };
    constexpr int kCount = 100;
    for (int i = 0; i < kCount; ++i) {
      if (!workers.HasFree()) takeOldest();
      Batch& batch = batches[workers.Filling()];
      batch = {i, -1, 0};
      workers.Submit();
    }
    while (workers.Handed() > 0) takeOldest();

    std::vector<int> expected;
    for (int i = 0; i < kCount; ++i) expected.push_back(i * i);
    EXPECT_EQ(results, expected) << threads << " threads";
  }
}

TEST(BatchWorkers, ACallerThatWaitsDoesPendingBatchesItself) {
  std::vector<unsigned> doneBy(4, 99);
  Signal started, unblock;
  BatchWorkers workers(2, [&](std::size_t slot, unsigned worker) {
    doneBy[slot] = worker;
    if (slot == 0) {
      started.Set();
      unblock.Wait();  // the worker holds batch 0 until the caller has done batch 1
    } else {
      unblock.Set();
    }
  });
  workers.Submit();
  started.Wait();
  workers.Submit();
  EXPECT_EQ(workers.AwaitOldest(), 0u);
  workers.ReleaseOldest();
  EXPECT_EQ(workers.AwaitOldest(), 1u);
  workers.ReleaseOldest();
  EXPECT_EQ(doneBy[0], 1u);
  EXPECT_EQ(doneBy[1], 0u);
}

TEST(BatchWorkers, BatchesGivenBackUnawaitedAreDroppedOrWaitedFor) {
  // One thread: nothing is done until awaited, so what is given back unawaited is never done.
  std::vector<int> done;
  {
    std::vector<int> submission(BatchWorkers::BatchesFor(1));
    int next = 0;
    BatchWorkers workers(1, [&](std::size_t slot, unsigned) { done.push_back(submission[slot]); });
    auto submit = [&] {
      submission[workers.Filling()] = next++;
      workers.Submit();
    };
    submit();
    submit();
    workers.ReleaseOldest();
    submit();
    workers.ReleaseOldest();
    workers.AwaitOldest();
    workers.ReleaseOldest();
  }
  EXPECT_EQ(done, std::vector<int>{2});

  // A batch a worker has begun is finished before it is given back. The worker is held
  // until the caller is about to give the batch back, so the batch is still at work when
  // the caller gets there: a release that did not wait would find it unfinished.
  Signal started;
  Signal releasing;
  std::atomic<bool> finished = false;
  BatchWorkers workers(2, [&](std::size_t, unsigned) {
    started.Set();
    releasing.Wait();
    finished = true;
  });
  workers.Submit();
  started.Wait();
  releasing.Set();
  workers.ReleaseOldest();
  EXPECT_TRUE(finished);
  EXPECT_EQ(workers.Handed(), 0u);
}

TEST(BatchWorkers, WhatTheWorkThrowsReachesTheCallerWithItsBatch) {
  for (unsigned threads : {1u, 3u}) {
    std::vector<int> submission(BatchWorkers::BatchesFor(threads));
    int next = 0;
    BatchWorkers workers(threads, [&](std::size_t slot, unsigned) {
      if (submission[slot] == 1) throw std::runtime_error("batch 1 failed");
    });
    auto submit = [&] {
      ASSERT_TRUE(workers.HasFree());
      submission[workers.Filling()] = next++;
      workers.Submit();
    };
    auto take = [&] {
      const int taken = submission[workers.AwaitOldest()];
      workers.ReleaseOldest();
      return taken;
    };
    submit();
    submit();
    EXPECT_EQ(take(), 0);
    try {
      take();
      ADD_FAILURE() << "the failure of batch 1 was not passed on";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "batch 1 failed");
      workers.ReleaseOldest();
    }
    // The slots are used again, the failed one too, and work as before.
    submit();
    submit();
    EXPECT_EQ(take(), 2);
    EXPECT_EQ(take(), 3);
  }
}

#ifdef _WIN32
// Runs check with this process allowed onto the first `cores` CPUs it may use now, then
// allows it all of them again: Windows counts the process's cores.
template <typename Check>
void OnCores(int cores, const Check& check) {
  DWORD_PTR all = 0, system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &all, &system));
  DWORD_PTR some = 0;
  for (unsigned cpu = 0, taken = 0; cpu < 8 * sizeof all && taken < static_cast<unsigned>(cores); ++cpu)
    if ((all >> cpu) & 1) {
      some |= DWORD_PTR{1} << cpu;
      ++taken;
    }
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), some));
  check();
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), all));
}

int AllowedCores() {
  DWORD_PTR all = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &all, &system)) return 0;
  return std::popcount(static_cast<std::uint64_t>(all));
}
#else
// Runs check with this thread allowed onto the first `cores` CPUs it may use now, then
// allows it all of them again.
template <typename Check>
void OnCores(int cores, const Check& check) {
  cpu_set_t all, some;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
  check();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

int AllowedCores() {
  cpu_set_t allowed;
  return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}
#endif

TEST(BatchWorkers, ThreadsAreTheUsableCoresOrWhatIsAskedForUpToTheLimit) {
  // 0 asks for the cores this thread may run on, not those the machine has.
  const int allowed = AllowedCores();
  ASSERT_GE(allowed, 1);
  OnCores(1, [] { EXPECT_EQ(ThreadsFor(0), 1u); });
  if (allowed >= 2) OnCores(2, [] { EXPECT_EQ(ThreadsFor(0), 2u); });
  EXPECT_EQ(ThreadsFor(1), 1u);
  EXPECT_EQ(ThreadsFor(5), 5u);
  EXPECT_EQ(ThreadsFor(kMaxThreads), kMaxThreads);
  EXPECT_EQ(ThreadsFor(kMaxThreads + 1), kMaxThreads);
  EXPECT_EQ(kMaxThreads, 64u);
}

}  // namespace
}  // namespace corvane::platform
