#pragma once
// The Linux desktop launcher: a folder opens with `xdg-open` and a file URI; a file is revealed
// through the file manager's D-Bus service (org.freedesktop.FileManager1.ShowItems), falling back
// to opening its folder with `xdg-open` when no file manager answers. Revealing a path that does
// not exist starts nothing and answers exit status 1.

#include <string>

#include "platform/launcher.hpp"

namespace pel::platform {

struct LinuxLauncherOptions {
  bool use_file_manager_service = true;  // try D-Bus before the fallback
  std::string opener = "xdg-open";       // looked up on PATH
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
