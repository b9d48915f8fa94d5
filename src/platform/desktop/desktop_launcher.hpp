#pragma once
// The Linux desktop launcher: a folder opens with `xdg-open` and a file URI; a file is revealed
// through the file manager's D-Bus service (org.freedesktop.FileManager1.ShowItems), falling back
// to opening its folder with `xdg-open` when no file manager answers in time. Revealing a path
// that does not exist starts nothing and answers exit status 1.
//
// Every wait is bounded: a file manager that has not answered ShowItems within its limit counts
// as absent (the folder opens instead), and `xdg-open` still running after its limit counts as
// having shown the folder (some desktops run the file manager in the foreground until its window
// closes); it is left running. The calls block the calling thread, never the GTK main loop, which
// they do not touch.

#include <chrono>
#include <string>

#include "platform/launcher.hpp"

namespace pel::platform {

struct LinuxLauncherOptions {
  bool use_file_manager_service = true;  // try D-Bus before the fallback
  std::string opener = "xdg-open";       // looked up on PATH
  std::string bus_address{};             // empty: the session bus of the environment
  // From connecting to the session bus to ShowItems' answer (a file manager started on demand by
  // the bus answers within a few seconds).
  std::chrono::milliseconds file_manager_limit{std::chrono::seconds(5)};
  // How long `xdg-open` is waited for.
  std::chrono::milliseconds opener_limit{std::chrono::seconds(5)};
};

class LinuxLauncher final : public DesktopLauncher {
 public:
  explicit LinuxLauncher(LinuxLauncherOptions options = {});

  std::expected<void, std::string> open_folder(const std::string& folder) override;
  std::expected<ProcessExit, std::string> reveal(const std::string& file, Stdio stdio) override;

 private:
  LinuxLauncherOptions options_;
};

}  // namespace pel::platform
