#pragma once
// Work on many items on the machine's cores, handed back in item order on the calling thread.
// Indexing a library's new files answers and reports each file in a fixed order (events, log
// lines, the answered list), but the work behind each file (decode, render, compress) needs
// nothing from the others. Workers (helpers from the core pool, base/core_pool.hpp) run a
// bounded window ahead of the caller, so memory holds at most `window` results and one decoded
// picture per worker, however many items there are.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "base/core_pool.hpp"

namespace pel::base {

struct OrderedWorkOptions {
  std::size_t threads = 0;  // workers; 0: one per core
  std::size_t window = 0;   // results done ahead of the caller; 0: four per thread
};

// For i = 0, 1, ..., n-1 in order, on the calling thread: `next(i)` (false ends the run before
// item i), then `take(i, result)` with the result of `work(i)`. `work` runs on worker threads,
// or on the calling thread for an item no worker has started. `may_start()` is asked before a
// worker starts an item (a cancel request stops new work early); an item it declined is done by
// the caller when the caller gets to it. An exception from `work` is rethrown by the caller in
// that item's place. Every worker has ended when this returns. Workers that the pool has no
// thread for leave their items to the caller, which does each item that no worker has started.
template <typename Result, typename Work, typename MayStart, typename Next, typename Take>
void run_in_order(std::size_t n, Work&& work, MayStart&& may_start, Next&& next, Take&& take,
                  OrderedWorkOptions options = {}) {
  CorePool& pool = CorePool::shared();
  const std::size_t threads = std::min(n, options.threads ? options.threads : pool.max_threads());
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!next(i)) return;
      take(i, work(i));
    }
    return;
  }
  const std::size_t window = options.window ? options.window : 4 * threads;

  enum class State { kWaiting, kDone, kDeclined };  // kWaiting: not started, or being worked on
  struct Slot {
    State state = State::kWaiting;
    std::optional<Result> result;
    std::exception_ptr error;
  };
  std::vector<Slot> slots(n);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next_start = 0;  // the next item a worker may take
  std::size_t consumed = 0;    // items the caller has taken (or is taking)
  bool stopped = false;

  const auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock,
                   [&] { return stopped || next_start >= n || next_start < consumed + window; });
      if (stopped || next_start >= n) return;
      const std::size_t i = next_start++;
      lock.unlock();
      const bool start = may_start();
      std::optional<Result> result;
      std::exception_ptr error;
      if (start) {
        try {
          result.emplace(work(i));
        } catch (...) {
          error = std::current_exception();
        }
      }
      lock.lock();
      Slot& slot = slots[i];
      slot.state = start ? State::kDone : State::kDeclined;
      slot.result = std::move(result);
      slot.error = error;
      changed.notify_all();
    }
  };
  WorkGroup workers(pool);
  const auto stop = [&] {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
    workers.join();
  };
  try {
    workers.start(threads, worker);
    for (std::size_t i = 0; i < n; ++i) {
      if (!next(i)) break;
      std::optional<Result> result;
      std::exception_ptr error;
      bool declined = false;
      {
        std::unique_lock lock(mutex);
        consumed = i + 1;
        changed.notify_all();
        changed.wait(lock, [&] {
          return slots[i].state == State::kDone || slots[i].state == State::kDeclined ||
                 (slots[i].state == State::kWaiting && next_start <= i);
        });
        Slot& slot = slots[i];
        if (slot.state == State::kDone) {
          result = std::move(slot.result);
          error = slot.error;
        } else {
          // Declined by a worker, or not started by any: the caller does it now.
          if (slot.state == State::kWaiting) next_start = i + 1;
          declined = true;
        }
      }
      if (declined) result.emplace(work(i));
      if (error) std::rethrow_exception(error);
      take(i, std::move(*result));
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

}  // namespace pel::base
