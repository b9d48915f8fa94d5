#include "platform/desktop/desktop_launcher.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "base/gobject.hpp"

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

bool show_items_over_dbus(const std::string& uri) {
  if (!session_bus_configured()) return false;
  GError* raw_error = nullptr;
  base::gobject<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  base::gerror error(raw_error);
  if (!bus) return false;
  const char* uris[] = {uri.c_str(), nullptr};
  raw_error = nullptr;
  base::gvariant reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000 /* ms */, nullptr, &raw_error));
  base::gerror call_error(raw_error);
  return reply != nullptr;
}

}  // namespace

LinuxLauncher::LinuxLauncher(LinuxLauncherOptions options) : options_(std::move(options)) {}

std::expected<void, std::string> LinuxLauncher::open_folder(const std::string& folder) {
  auto r = run_process({options_.opener, file_uri(absolute_text(folder))}, Stdio::Discard);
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
  if (options_.use_file_manager_service && show_items_over_dbus(file_uri(abs)))
    return ProcessExit{};
  const std::string folder = std::filesystem::path(abs).parent_path().string();
  return run_process({options_.opener, file_uri(folder.empty() ? "/" : folder)}, stdio);
}

}  // namespace pel::platform
