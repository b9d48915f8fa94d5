#include "base/core_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

namespace pel::base {

struct CorePool::Request {
  std::function<void()> body;
  std::size_t waiting = 0;  // helpers not started yet
  std::size_t running = 0;  // helpers in `body`
  std::exception_ptr error;
  std::condition_variable finished;  // running and waiting both reached 0
};

CorePool::CorePool(std::size_t max_threads) : max_threads_(std::max<std::size_t>(1, max_threads)) {}

CorePool::~CorePool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

CorePool& CorePool::shared() {
  static CorePool* const pool = new CorePool(std::max(1u, std::thread::hardware_concurrency()));
  return *pool;
}

std::size_t CorePool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void CorePool::run_thread() {
  std::unique_lock lock(mutex_);
  for (;;) {  // counted idle from here (by the helper that started the thread, the first time)
    work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    const std::shared_ptr<Request> request = queue_.front();
    if (--request->waiting == 0) queue_.pop_front();
    --waiting_helpers_;
    ++request->running;
    lock.unlock();
    std::exception_ptr error;
    try {
      request->body();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !request->error) request->error = error;
    if (--request->running == 0 && request->waiting == 0) request->finished.notify_all();
    ++idle_;
  }
}

WorkGroup::WorkGroup(CorePool& pool) : pool_(pool) {}

WorkGroup::~WorkGroup() {
  try {
    join();
  } catch (...) {
    // The caller is leaving already (often by an exception of its own).
  }
}

void WorkGroup::start(std::size_t count, std::function<void()> body) {
  if (count == 0) return;
  auto request = std::make_shared<CorePool::Request>();
  request->body = std::move(body);
  request->waiting = count;
  std::lock_guard lock(pool_.mutex_);
  request_ = request;
  pool_.queue_.push_back(std::move(request));
  pool_.waiting_helpers_ += count;
  // A thread for every helper that no idle thread will take, as far as the bound allows.
  while (pool_.threads_.size() < pool_.max_threads_ && pool_.idle_ < pool_.waiting_helpers_) {
    const std::size_t number = pool_.threads_.size();
    try {
      pool_.threads_.emplace_back([pool = &pool_, number] {
        const std::string name = "pel-core-" + std::to_string(number);
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());  // the kernel's limit
        pool->run_thread();
      });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the threads there are and the caller do the work
    }
    ++pool_.idle_;  // idle from its start, so that the next helper does not start another
  }
  for (std::size_t i = 0; i < count; ++i) pool_.work_ready_.notify_one();
}

void WorkGroup::join() {
  if (!request_) return;
  std::unique_lock lock(pool_.mutex_);
  CorePool::Request& request = *request_;
  if (request.waiting > 0) {
    std::erase(pool_.queue_, request_);
    pool_.waiting_helpers_ -= request.waiting;
    request.waiting = 0;
  }
  request.finished.wait(lock, [&] { return request.running == 0; });
  const std::exception_ptr error = std::exchange(request.error, nullptr);
  lock.unlock();
  request_.reset();
  if (error) std::rethrow_exception(error);
}

}  // namespace pel::base
