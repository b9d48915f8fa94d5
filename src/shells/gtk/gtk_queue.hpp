#pragma once
// The main loop and its queue: work posted from any thread runs on the GTK main loop, in order.

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "base/gobject.hpp"

namespace pel::shells {

struct MainLoop {
  base::handle<GMainLoop, g_main_loop_unref> loop;  // main thread; while run() runs

  // On the main thread, before the loop runs: the loop is made and posts are taken from now on.
  void open();
  // The loop has ended: posts are refused from now on, and the tasks left learn it did not run.
  void close();
  // Ends the loop, if there is one. Main thread.
  void quit();

  // Queues `task` for the main thread; false when the loop is not running (the task is dropped).
  bool post(std::function<void(bool run)> task);
  // Runs `action` on the main thread and waits for it (inline when already there).
  template <typename R>
  R on_main(std::function<R()> action, R when_not_running);
  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

 private:
  void drain(bool run);

  std::thread::id main_thread_;
  std::mutex mutex_;  // guards running_, queue_, wake_scheduled_
  bool running_ = false;
  std::deque<std::function<void(bool run)>> queue_;  // run=false: the loop ended first
  bool wake_scheduled_ = false;
};

template <typename R>
R MainLoop::on_main(std::function<R()> action, R when_not_running) {
  if (is_main_thread()) {
    std::unique_lock lock(mutex_);
    if (!running_) return when_not_running;
    lock.unlock();
    return action();
  }
  std::promise<R> done;
  auto answer = done.get_future();
  const bool queued = post([&](bool run) { done.set_value(run ? action() : when_not_running); });
  if (!queued) return when_not_running;
  return answer.get();
}

}  // namespace pel::shells
