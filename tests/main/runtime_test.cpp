/*
 * Runs the worker pool and run_blocking on real threads. The pool has to add a thread when its
 * first one is stuck, queue work past its cap, and survive a throwing task. Promises and atomics
 * carry results between the tasks and the test, and a blocked task has to be released before
 * wait_idle is called, or the wait would not end.
 */
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

namespace pel::platform {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, GrowsSoABlockedTaskDoesNotHoldUpTheNext) {
  WorkerPool pool({"t-grow", 8, 1s});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> second_ran;
  pool.submit([released] { released.wait(); });
  pool.submit([&] { second_ran.set_value(); });
  // The first task still occupies its thread here, so only another thread can have run the second.
  EXPECT_EQ(second_ran.get_future().wait_for(2min), std::future_status::ready);
  release.set_value();
  pool.wait_idle();
  EXPECT_GE(pool.thread_count(), 2u);
}

TEST(WorkerPool, QueuesBeyondTheCapAndRunsEverything) {
  WorkerPool pool({"t-cap", 2, 1s});
  std::atomic<int> done = 0;
  std::atomic<int> running = 0;
  std::atomic<int> most = 0;
  for (int i = 0; i < 20; ++i) {
    pool.submit([&] {
      const int now = ++running;
      int seen = most.load();
      // A failed exchange reloads `seen`, so the loop stops once `most` has reached `now`.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(2ms);
      --running;
      ++done;
    });
  }
  pool.wait_idle();
  EXPECT_EQ(done, 20);
  EXPECT_LE(most, 2);
}

TEST(WorkerPool, ATaskThatThrowsDoesNotTakeThePoolDown) {
  WorkerPool pool({"t-throw", 2, 1s});
  pool.submit([] { throw std::runtime_error("boom"); });
  std::promise<int> after;
  pool.submit([&] { after.set_value(7); });
  EXPECT_EQ(after.get_future().get(), 7);
}

TEST(RunBlocking, AnswersTheResultOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  auto [value, ran_elsewhere] = run_blocking([caller] {
    return std::pair{42, std::this_thread::get_id() != caller};
  });
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(ran_elsewhere);
}

}  // namespace
}  // namespace pel::platform
