/*
 * Tasks wait in one mutex-guarded queue; detached workers take them in order, run them with the
 * lock released, and leave after an idle timeout or once the pool is stopping. submit() either
 * wakes a waiting worker or starts another, up to the cap. Pool and workers own the state jointly,
 * so workers may outlive the pool object.
 */
#include "platform/runtime.hpp"

#include <pthread.h>

#include <exception>
#include <thread>

#include "platform/log.hpp"

namespace pel::platform {

struct WorkerPool::Shared {
  Options options;
  mutable std::mutex mutex;  // guards everything below
  std::condition_variable work_ready;
  std::condition_variable became_idle;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;     // threads waiting for work
  std::size_t running = 0;  // tasks being run
  std::size_t next_id = 0;
  bool stopping = false;
};

namespace {

void worker_loop(std::shared_ptr<WorkerPool::Shared> s);

}  // namespace

WorkerPool::WorkerPool(Options options) : shared_(std::make_shared<Shared>()) {
  shared_->options = std::move(options);
  // With a cap of 0, submit() would queue tasks that no thread ever runs.
  if (shared_->options.max_threads == 0) shared_->options.max_threads = 1;
}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->queue.clear();
  shared_->work_ready.notify_all();
  // Workers hold their own reference to the shared state and end on their own.
}

void WorkerPool::submit(std::function<void()> task) {
  auto& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (s.stopping) return;
  // Queued before the comparison so that it counts itself: 2 idle workers cover 2 queued tasks,
  // but a third starts a thread.
  s.queue.push_back(std::move(task));
  // Every queued task needs a free worker; grow when the idle ones are all spoken for.
  if (s.idle >= s.queue.size()) {
    s.work_ready.notify_one();
    return;
  }
  // At the cap the task simply stays queued until a busy worker loops round to it.
  if (s.threads < s.options.max_threads) {
    ++s.threads;
    const std::size_t id = s.next_id++;
    lock.unlock();
    std::thread t([shared = shared_, id] {
      std::string name = shared->options.name + "-" + std::to_string(id);
      if (name.size() > 15) name.resize(15);  // the kernel's limit for thread names
      pthread_setname_np(pthread_self(), name.c_str());
      worker_loop(shared);
    });
    t.detach();
  }
}

void WorkerPool::wait_idle() {
  auto& s = *shared_;
  std::unique_lock lock(s.mutex);
  // A task must not wait for its own pool: it counts as running itself, so this would never become
  // true.
  s.became_idle.wait(lock, [&] { return s.queue.empty() && s.running == 0; });
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

namespace {

void worker_loop(std::shared_ptr<WorkerPool::Shared> shared) {
  auto& s = *shared;
  std::unique_lock lock(s.mutex);
  for (;;) {
    // A notified worker still counts as idle until it retakes the lock, and its task is still
    // queued, which is why submit() compares the two counts.
    ++s.idle;
    const bool woke = s.work_ready.wait_for(lock, s.options.idle_timeout,
                                            [&] { return s.stopping || !s.queue.empty(); });
    --s.idle;
    // `woke` is the predicate's final value, so a task that arrives just as the timeout expires is
    // still taken.
    if (s.stopping || !woke) break;
    std::function<void()> task = std::move(s.queue.front());
    s.queue.pop_front();
    // Raised under the same lock as the pop, so wait_idle() cannot see an empty queue while this
    // task is uncounted.
    ++s.running;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log_line(std::string("[Runtime] task failed: ") + e.what());
    } catch (...) {
      log_line("[Runtime] task failed with an unknown exception");
    }
    task = nullptr;  // destroy what the task captured before counting it done
    lock.lock();
    --s.running;
    if (s.queue.empty() && s.running == 0) s.became_idle.notify_all();
  }
  --s.threads;
}

}  // namespace

WorkerPool& task_pool() {
  static WorkerPool* pool = new WorkerPool({"pel-task", 512, std::chrono::seconds(30)});
  return *pool;
}

WorkerPool& blocking_pool() {
  static WorkerPool* pool = new WorkerPool({"pel-block", 64, std::chrono::seconds(10)});
  return *pool;
}

}  // namespace pel::platform
