#pragma once
// The threads that work split over the machine's cores runs on: the parallel loops
// (base/parallel.hpp), the in-order window (base/ordered_work.hpp) and the folder walk's size
// reader. One pool for the process, of one thread per core, however many callers there are, so
// two commands that both split their work share the cores instead of each starting a thread per
// core.
//
// The pool can stay that small because a caller never waits for a free thread: it asks for
// helpers, does the work itself beside them, and whatever no helper has taken when the caller
// gets to it, the caller does. A helper that starts late finds nothing left and returns. So work
// here must only wait for its own caller or its own helpers. Work that sleeps, or waits on locks
// or the main thread for a long time (command handlers), belongs on platform's task pool, which
// grows instead.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pel::base {

class WorkGroup;

class CorePool {
 public:
  // At most `max_threads` threads (at least one), each started when a helper is asked for and no
  // thread is free; started threads wait for work until the pool goes.
  explicit CorePool(std::size_t max_threads);
  // Ends the threads once their running helpers return. Every group must have been joined.
  ~CorePool();
  CorePool(const CorePool&) = delete;
  CorePool& operator=(const CorePool&) = delete;

  // The process's pool: one thread per core. It is never destroyed, so exit never waits for it.
  static CorePool& shared();

  std::size_t max_threads() const { return max_threads_; }
  // The threads started so far.
  std::size_t thread_count() const;

 private:
  friend class WorkGroup;
  struct Request;

  void run_thread();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;  // guards everything below and every Request
  std::condition_variable work_ready_;
  std::deque<std::shared_ptr<Request>> queue_;  // groups with helpers not yet started, in order
  std::size_t waiting_helpers_ = 0;             // helpers asked for and not yet started, in all
  std::size_t idle_ = 0;                        // threads waiting for work
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The helpers one caller asks for, all running one body; joined before the group goes.
class WorkGroup {
 public:
  explicit WorkGroup(CorePool& pool = CorePool::shared());
  // join(), with an exception of a helper dropped.
  ~WorkGroup();
  WorkGroup(const WorkGroup&) = delete;
  WorkGroup& operator=(const WorkGroup&) = delete;

  // Asks for `count` helpers, each calling `body` once on a pool thread as one becomes free.
  // `body` takes its work from state it shares with the caller and returns when none is left.
  // Called at most once per group.
  void start(std::size_t count, std::function<void()> body);

  // Helpers not started by now never start; waits for the running ones to return. Rethrows the
  // first exception that escaped a helper's body.
  void join();

 private:
  CorePool& pool_;
  std::shared_ptr<CorePool::Request> request_;
};

}  // namespace pel::base
