#include "platform/desktop/desktop_launcher.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "base/gobject.hpp"
#include "platform/log.hpp"

namespace pel::platform {

namespace {

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

// A session bus that is known to be there. Without one GIO would try to autolaunch a bus, which
// starts a daemon as a side effect of revealing a file.
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
  }
  return false;
}

// One ShowItems exchange, from connecting to the answer. Its callbacks run in the calling
// thread's own main context while it waits.
struct ShowItems {
  std::string uri;
  base::gobject<GCancellable> cancel{g_cancellable_new()};
  base::gobject<GDBusConnection> bus;
  bool done = false;
  bool shown = false;
  int limit_ms = 0;

  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* x = static_cast<ShowItems*>(data);
    GError* raw_error = nullptr;
    const base::gvariant reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const base::gerror error(raw_error);
    x->shown = reply != nullptr;
    x->done = true;
  }

  static void on_connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* x = static_cast<ShowItems*>(data);
    GError* raw_error = nullptr;
    x->bus.reset(g_dbus_connection_new_for_address_finish(result, &raw_error));
    const base::gerror error(raw_error);
    if (!x->bus) {
      x->done = true;
      return;
    }
    const char* uris[] = {x->uri.c_str(), nullptr};
    g_dbus_connection_call(x->bus.get(), "org.freedesktop.FileManager1",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, x->limit_ms, x->cancel.get(), on_reply, x);
  }
};

// The session bus's address, or nothing when there is none to reach.
std::optional<std::string> session_bus_address() {
  if (!session_bus_configured()) return std::nullopt;
  GError* raw_error = nullptr;
  const base::gchars address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  const base::gerror error(raw_error);
  if (!address) return std::nullopt;
  return std::string(address.get());
}

// Whether the file manager on the bus at `address` answered ShowItems for `uri` within `limit`.
// A connection of its own (not GIO's shared session bus) keeps the exchange off every other main
// context and ends with it.
bool show_items_over_dbus(const std::string& address, const std::string& uri,
                          std::chrono::milliseconds limit) {
  const base::handle<GMainContext, g_main_context_unref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  ShowItems x;
  x.uri = uri;
  x.limit_ms = static_cast<int>(limit.count());
  const base::handle<GSource, g_source_unref> timer(
      g_timeout_source_new(static_cast<guint>(limit.count())));
  g_source_set_callback(
      timer.get(),
      [](gpointer cancel) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable*>(cancel));
        return G_SOURCE_REMOVE;
      },
      x.cancel.get(), nullptr);
  g_source_attach(timer.get(), context.get());
  g_dbus_connection_new_for_address(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, x.cancel.get(), ShowItems::on_connected, &x);
  while (!x.done) g_main_context_iteration(context.get(), TRUE);
  g_source_destroy(timer.get());
  const bool timed_out = g_cancellable_is_cancelled(x.cancel.get());
  if (x.bus) g_dbus_connection_close_sync(x.bus.get(), nullptr, nullptr);
  x.bus.reset();
  while (g_main_context_iteration(context.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(context.get());
  if (timed_out) {
    log_line("[Launcher] The file manager did not answer within " + std::to_string(limit.count()) +
             " ms; opening the folder instead");
  }
  return x.shown;
}

}  // namespace

LinuxLauncher::LinuxLauncher(LinuxLauncherOptions options) : options_(std::move(options)) {}

std::expected<void, std::string> LinuxLauncher::open_folder(const std::string& folder) {
  auto r = run_process({options_.opener, file_uri(absolute_text(folder))}, Stdio::Discard,
                       options_.opener_limit);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<ProcessExit, std::string> LinuxLauncher::reveal(const std::string& file,
                                                              Stdio stdio) {
  // Nothing to reveal: answer as `open -R` does for a missing item, and show no folder for it.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
    return ProcessExit{false, 1, {}};
  const std::string abs = absolute_text(file);
  if (options_.use_file_manager_service) {
    const auto address =
        options_.bus_address.empty() ? session_bus_address() : options_.bus_address;
    if (address && show_items_over_dbus(*address, file_uri(abs), options_.file_manager_limit))
      return ProcessExit{};
  }
  const std::string folder = std::filesystem::path(abs).parent_path().string();
  auto exit = run_process({options_.opener, file_uri(folder.empty() ? "/" : folder)}, stdio,
                          options_.opener_limit);
  if (exit && exit->still_running) return ProcessExit{};  // showing the folder
  return exit;
}

}  // namespace pel::platform
