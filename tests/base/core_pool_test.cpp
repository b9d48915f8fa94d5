// The core pool and the loops on it: a bounded number of threads however many helpers are asked
// for, every piece of work done once, a helper's exception at its caller, and work that goes on
// when the pool has no thread free.

#include "base/core_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/ordered_work.hpp"
#include "base/parallel.hpp"

namespace pel::base {
namespace {

using namespace std::chrono_literals;

// The threads that work ran on.
struct Threads {
  std::mutex mutex;
  std::set<std::thread::id> ids;

  void note() {
    std::lock_guard lock(mutex);
    ids.insert(std::this_thread::get_id());
  }
};

// Holds every thread of a pool in a body until released.
struct Blocker {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t entered = 0;
  bool released = false;

  void hold() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  }
  bool wait_entered(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return entered >= n; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(CorePool, ManyGroupsShareABoundedNumberOfThreadsAndEveryPieceRunsOnce) {
  CorePool pool(3);
  constexpr std::size_t kGroups = 6, kPieces = 2000;
  std::vector<std::atomic<int>> runs(kGroups * kPieces);
  Threads threads;
  std::vector<std::thread> callers;
  for (std::size_t g = 0; g < kGroups; ++g) {
    callers.emplace_back([&, g] {
      std::atomic<std::size_t> next{0};
      const auto body = [&] {
        threads.note();
        for (std::size_t i; (i = next.fetch_add(1)) < kPieces;) ++runs[g * kPieces + i];
      };
      WorkGroup helpers(pool);
      helpers.start(5, body);  // more than the pool has: the rest never start or find nothing
      body();
      helpers.join();
    });
  }
  for (auto& caller : callers) caller.join();
  for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  EXPECT_LE(pool.thread_count(), 3u);
  EXPECT_LE(threads.ids.size(), 3u + kGroups);  // the pool's and the callers', never more
}

TEST(CorePool, HelpersNotStartedByTheJoinNeverStartAndAnExceptionReachesTheCaller) {
  CorePool pool(2);
  Blocker blocker;
  WorkGroup busy(pool);
  busy.start(2, [&] { blocker.hold(); });
  ASSERT_TRUE(blocker.wait_entered(2));  // both threads held

  std::atomic<int> late{0};
  {
    WorkGroup group(pool);
    group.start(4, [&] { ++late; });
    group.join();  // returns at once: nothing of it is running
  }
  Blocker failed;  // entered once the failing helper runs
  WorkGroup failing(pool);
  failing.start(1, [&] {
    failed.hold();
    throw std::runtime_error("helper failed");
  });
  blocker.release();
  busy.join();
  ASSERT_TRUE(failed.wait_entered(1));
  failed.release();
  EXPECT_THROW(failing.join(), std::runtime_error);
  EXPECT_EQ(late.load(), 0);
  failing.join();  // once thrown, the error is gone
}

TEST(ParallelFor, EveryIndexOnceOnAtMostTheThreadsAskedForAndTheFirstFailedPartRethrown) {
  constexpr std::size_t n = 100'000;
  std::vector<std::atomic<int>> runs(n);
  Threads threads;
  parallel_for(
      n,
      [&](std::size_t i) {
        if (i % 1000 == 0) threads.note();
        ++runs[i];
      },
      3, 16);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  EXPECT_LE(threads.ids.size(), 3u);

  // Two parts of four fail; the one of the first part is rethrown.
  EXPECT_THROW(
      {
        try {
          parallel_for(
              4000,
              [](std::size_t i) {
                if (i == 1500) throw std::runtime_error("part 1");
                if (i == 3500) throw std::runtime_error("part 3");
              },
              4, 16);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "part 1");
          throw;
        }
      },
      std::runtime_error);
}

TEST(CorePool, LoopsAndTheInOrderWindowFinishOnTheCallerWhenNoThreadIsFree) {
  CorePool& pool = CorePool::shared();
  Blocker blocker;
  WorkGroup busy(pool);
  busy.start(pool.max_threads(), [&] { blocker.hold(); });
  ASSERT_TRUE(blocker.wait_entered(pool.max_threads()));

  std::vector<int> done(10'000, 0);
  parallel_for(
      done.size(), [&](std::size_t i) { ++done[i]; }, 0, 16);
  EXPECT_EQ(std::count(done.begin(), done.end(), 1), 10'000);

  std::vector<std::size_t> order;
  run_in_order<std::size_t>(
      200, [](std::size_t i) { return i * 2; }, [] { return true; },
      [](std::size_t) { return true; },
      [&](std::size_t i, std::size_t result) {
        EXPECT_EQ(result, i * 2);
        order.push_back(i);
      },
      {.threads = 4, .window = 8});
  ASSERT_EQ(order.size(), 200u);
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);

  blocker.release();
  busy.join();
  EXPECT_LE(pool.thread_count(), pool.max_threads());
}

}  // namespace
}  // namespace pel::base
