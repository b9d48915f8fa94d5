// The window handles the program holds: each request runs on the main thread against the window
// of its label, if it is still open.

#include "shells/gtk/gtk_window_handle.hpp"

#include "shells/gtk/gtk_icons.hpp"
#include "shells/gtk/gtk_queue.hpp"
#include "shells/gtk/gtk_windows.hpp"

namespace pel::shells {

// Each handle call comes through here. It holds the windows alive through a weak reference for the
// length of the call, then looks the label up on the main thread, so a window closed in the
// meantime gives an error and not a stale record. The caller waits for the result, which is why
// actions may capture its locals by reference.
platform::ShellResult GtkWindowHandle::request(
    std::function<platform::ShellResult(WindowRecord&)> action) {
  auto windows = windows_.lock();
  if (!windows) return std::unexpected("the shell has ended");
  return windows->main.on_main<platform::ShellResult>(
      [&]() -> platform::ShellResult {
        WindowRecord* rec = windows->record(label_);
        if (!rec) return std::unexpected("window " + label_ + " is closed");
        return action(*rec);
      },
      std::unexpected("the event loop is not running"));
}

platform::ShellResult GtkWindowHandle::show() {
  return request([](WindowRecord& rec) -> platform::ShellResult {
    gtk_widget_show(GTK_WIDGET(rec.window));
    return {};
  });
}

platform::ShellResult GtkWindowHandle::unminimize() {
  return request([](WindowRecord& rec) -> platform::ShellResult {
    gtk_window_deiconify(rec.window);
    return {};
  });
}

platform::ShellResult GtkWindowHandle::set_focus() {
  return request([](WindowRecord& rec) -> platform::ShellResult {
    gtk_window_present(rec.window);
    // Presenting raises the window; the keyboard focus must also go to the web view for typing to
    // reach the page.
    gtk_widget_grab_focus(GTK_WIDGET(rec.view));
    return {};
  });
}

platform::ShellResult GtkWindowHandle::close() {
  // If this lock yields null, the one in request() fails too and the action never runs, so the
  // pointer is not used while null.
  auto windows = windows_.lock();
  return request([&](WindowRecord& rec) -> platform::ShellResult {
    windows->request_close(rec);
    return {};
  });
}

platform::ShellResult GtkWindowHandle::set_title(std::string_view title) {
  // GTK needs a terminated string, which a string_view does not promise.
  std::string text(title);
  return request([&](WindowRecord& rec) -> platform::ShellResult {
    gtk_window_set_title(rec.window, text.c_str());
    return {};
  });
}

platform::ShellResult GtkWindowHandle::set_icon(const platform::Icon& icon) {
  return request([&](WindowRecord& rec) -> platform::ShellResult {
    auto set = icon_set(icon);
    // On failure the window keeps the icon it had.
    if (!set) return std::unexpected(set.error());
    gtk_window_set_icon_list(rec.window, set->list());
    return {};
  });
}

std::expected<bool, std::string> GtkWindowHandle::is_visible() {
  bool visible = false;
  auto done = request([&](WindowRecord& rec) -> platform::ShellResult {
    // This is the widget's own flag: a minimized window still counts as visible, a hidden one does
    // not, and a closed one gives an error.
    visible = gtk_widget_get_visible(GTK_WIDGET(rec.window));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return visible;
}

}  // namespace pel::shells
