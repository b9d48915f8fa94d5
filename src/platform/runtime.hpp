#pragma once
// The program's two thread pools. Command handlers and background tasks are ordinary blocking
// functions: they sleep, wait on AppState locks and wait for the main thread, so the task pool
// grows a thread whenever no worker is idle (up to a generous cap) instead of letting one long
// command starve the others. Folder walks run on a pool of their own so they never take workers
// from commands. Idle threads end after a while, so a quiet program keeps few threads. Work split
// over the cores, which its caller waits for and helps with, runs on base's bounded core pool
// instead (base/core_pool.hpp).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace pel::platform {

class WorkerPool {
 public:
  struct Options {
    std::string name;               // thread name prefix, at most 10 characters
    std::size_t max_threads = 256;  // tasks queue when every one of these is busy
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
  };

  explicit WorkerPool(Options options);
  // Lets the running tasks finish and drops the queued ones.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on a worker; never blocks. A task that throws is logged and dropped.
  void submit(std::function<void()> task);

  // Blocks until no task is queued or running.
  void wait_idle();

  std::size_t thread_count() const;

  struct Shared;  // the state the workers share with the pool (defined in runtime.cpp)

 private:
  std::shared_ptr<Shared> shared_;
};

// The process-wide pools. They live until the process ends (they are never destroyed, so a
// task still sleeping at exit cannot hold the exit up).
WorkerPool& task_pool();
WorkerPool& blocking_pool();

// Starts `task` on the task pool; the caller does not wait.
inline void spawn(std::function<void()> task) { task_pool().submit(std::move(task)); }

// Runs `f` on the blocking pool and waits for its result (folder walks with their metadata reads).
template <typename F>
auto run_blocking(F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  std::future<R> result = job->get_future();
  blocking_pool().submit([job] { (*job)(); });
  return result.get();
}

}  // namespace pel::platform
