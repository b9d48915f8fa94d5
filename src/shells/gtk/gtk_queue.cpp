// The main-thread queue: work posted from any thread runs on the GTK main loop, in order.

#include "shells/gtk/gtk_core.hpp"

namespace pel::shells {

bool GtkShell::Core::post(std::function<void(bool)> task) {
  std::lock_guard lock(queue_mutex);
  if (!loop_running) return false;
  queue.push_back(std::move(task));
  if (!wake_scheduled) {
    wake_scheduled = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          static_cast<Core*>(data)->drain_queue(true);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return true;
}

void GtkShell::Core::drain_queue(bool run) {
  for (;;) {
    std::deque<std::function<void(bool)>> tasks;
    {
      std::lock_guard lock(queue_mutex);
      tasks.swap(queue);
      if (tasks.empty()) {
        wake_scheduled = false;
        return;
      }
    }
    for (auto& task : tasks) task(run);
  }
}

}  // namespace pel::shells
