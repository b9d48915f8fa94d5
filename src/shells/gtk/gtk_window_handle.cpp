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

std::expected<base::gobject<GdkPixbuf>, std::string> icon_pixbuf(const Icon& icon) {
  const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) {
    return std::unexpected("invalid icon: " + std::to_string(icon.width) + " x " +
                           std::to_string(icon.height) + " pixels need " +
                           std::to_string(expected) + " bytes of RGBA, got " +
                           std::to_string(icon.rgba.size()));
  }
  const base::gbytes bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return base::gobject<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
}

ShellResult GtkWindowHandle::set_icon(const Icon& icon) {
  return request([&](WindowRecord& rec) -> ShellResult {
    auto pixbuf = icon_pixbuf(icon);
    if (!pixbuf) return std::unexpected(pixbuf.error());
    gtk_window_set_icon(rec.window, pixbuf->get());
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
