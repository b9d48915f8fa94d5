// The window handles the program holds: each request runs on the main thread against the window
// of its label, if it is still open.

#include "shells/gtk/gtk_core.hpp"

namespace pel::platform {

ShellResult GtkWindowHandle::request(std::function<ShellResult(WindowRecord&)> action) {
  auto core = core_.lock();
  if (!core) return std::unexpected("the shell has ended");
  return core->on_main<ShellResult>(
      [&]() -> ShellResult {
        WindowRecord* rec = core->record(label_);
        if (!rec) return std::unexpected("window " + label_ + " is closed");
        return action(*rec);
      },
      std::unexpected("the event loop is not running"));
}

ShellResult GtkWindowHandle::show() {
  return request([](WindowRecord& rec) -> ShellResult {
    gtk_widget_show(GTK_WIDGET(rec.window));
    return {};
  });
}

ShellResult GtkWindowHandle::unminimize() {
  return request([](WindowRecord& rec) -> ShellResult {
    gtk_window_deiconify(rec.window);
    return {};
  });
}

ShellResult GtkWindowHandle::set_focus() {
  return request([](WindowRecord& rec) -> ShellResult {
    gtk_window_present(rec.window);
    gtk_widget_grab_focus(GTK_WIDGET(rec.view));
    return {};
  });
}

ShellResult GtkWindowHandle::close() {
  auto core = core_.lock();
  return request([&](WindowRecord& rec) -> ShellResult {
    core->request_close(rec);
    return {};
  });
}

ShellResult GtkWindowHandle::set_title(std::string_view title) {
  std::string text(title);
  return request([&](WindowRecord& rec) -> ShellResult {
    gtk_window_set_title(rec.window, text.c_str());
    return {};
  });
}

ShellResult GtkWindowHandle::set_icon(const Icon& icon) {
  return request([&](WindowRecord& rec) -> ShellResult {
    auto set = icon_set(icon);
    if (!set) return std::unexpected(set.error());
    gtk_window_set_icon_list(rec.window, set->list());
    return {};
  });
}

std::expected<bool, std::string> GtkWindowHandle::is_visible() {
  bool visible = false;
  auto done = request([&](WindowRecord& rec) -> ShellResult {
    visible = gtk_widget_get_visible(GTK_WIDGET(rec.window));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return visible;
}

}  // namespace pel::platform
