// The main loop and its queue: work posted from any thread runs on the GTK main loop, in order.

#include "shells/gtk/gtk_queue.hpp"

namespace pel::shells {

void MainLoop::open() {
  main_thread_ = std::this_thread::get_id();
  loop.reset(g_main_loop_new(nullptr, FALSE));
  std::lock_guard lock(mutex_);
  running_ = true;
}

void MainLoop::close() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  // Posts are already refused at this point, so nothing can enter the queue after this last drain.
  drain(false);
}

void MainLoop::quit() {
  if (loop) g_main_loop_quit(loop.get());
}

bool MainLoop::post(std::function<void(bool)> task) {
  std::lock_guard lock(mutex_);
  if (!running_) return false;
  queue_.push_back(std::move(task));
  // One idle source serves a whole burst of posts; drain() clears the flag under the same lock
  // that shows it an empty queue, so no task is left without a wake-up.
  if (!wake_scheduled_) {
    wake_scheduled_ = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          static_cast<MainLoop*>(data)->drain(true);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return true;
}

void MainLoop::drain(bool run) {
  for (;;) {
    std::deque<std::function<void(bool)>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(queue_);
      if (tasks.empty()) {
        wake_scheduled_ = false;
        return;
      }
    }
    // The lock is released here, so a task may itself post; the outer loop picks that up.
    for (auto& task : tasks) task(run);
  }
}

}  // namespace pel::shells
