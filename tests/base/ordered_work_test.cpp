// Work on worker threads, handed back in item order.

#include "base/ordered_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace pel::base {
namespace {

// Workers make the results, yet each one must reach the last callback on the calling thread and in
// index order. The counters `started` and `taken` measure how far the workers run ahead of that
// callback.
TEST(OrderedWork, HandsResultsBackInOrderWithABoundedWindow) {
  constexpr std::size_t n = 500;
  std::atomic<std::size_t> started{0}, taken{0}, most_ahead{0};
  std::vector<std::size_t> order;
  std::vector<std::thread::id> callers;
  run_in_order<std::size_t>(
      n,
      [&](std::size_t i) {
        const std::size_t ahead = ++started - taken.load();
        // Raises the shared maximum without a lock: a failed exchange loads the current value into
        // `m`, so the loop ends once another worker has stored one at least as large.
        for (std::size_t m = most_ahead.load();
             ahead > m && !most_ahead.compare_exchange_weak(m, ahead);) {
        }
        // Giving way on every seventh item varies the order in which the workers finish.
        if (i % 7 == 0) std::this_thread::yield();
        return i * 3;
      },
      [] { return true; }, [](std::size_t) { return true; },
      [&](std::size_t i, std::size_t result) {
        EXPECT_EQ(result, i * 3);
        order.push_back(i);
        callers.push_back(std::this_thread::get_id());
        ++taken;
      },
      {.threads = 4, .window = 8});
  ASSERT_EQ(order.size(), n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(order[i], i);
  for (const auto& id : callers) EXPECT_EQ(id, std::this_thread::get_id());
  // At most the window of finished results plus one item on each worker.
  EXPECT_LE(most_ahead.load(), 8u + 4u);
}

// `may_start` is false at first, so the caller has to do the early items itself; it turns true at
// item 10. Refusing item 30 ends the run, so 30 of the 40 items are handed over.
TEST(OrderedWork, DeclinedItemsAreDoneByTheCallerAndAStopEndsTheRun) {
  std::atomic<bool> may_start{false};  // as a cancel request would, then withdrawn
  std::vector<std::size_t> order;
  run_in_order<std::size_t>(
      40, [](std::size_t i) { return i; }, [&] { return may_start.load(); },
      [&](std::size_t i) {
        if (i == 10) may_start = true;
        return i < 30;
      },
      [&](std::size_t i, std::size_t result) {
        EXPECT_EQ(result, i);
        order.push_back(i);
      },
      {.threads = 3, .window = 4});
  ASSERT_EQ(order.size(), 30u);
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

TEST(OrderedWork, AFailedItemIsRethrownInItsPlace) {
  std::vector<std::size_t> order;
  EXPECT_THROW(run_in_order<int>(
                   100,
                   [](std::size_t i) {
                     if (i == 20) throw std::runtime_error("bad item");
                     return static_cast<int>(i);
                   },
                   [] { return true; }, [](std::size_t) { return true; },
                   [&](std::size_t i, int) { order.push_back(i); }, {.threads = 4}),
               std::runtime_error);
  // Items 0 to 19 were handed over before the error surfaced; a later item that a worker had
  // already finished is not.
  EXPECT_EQ(order.size(), 20u);
}

}  // namespace
}  // namespace pel::base
