#pragma once
// The program's own state, dispatcher and menu on a test's GTK shell, over the fixture pages.

#include <memory>

#include "main/startup.hpp"
#include "platform/desktop/desktop_launcher.hpp"
#include "shell_harness.hpp"
#include "shells/gtk/gtk_pasteboard.hpp"

namespace pel::testing {

// Installs the program on the harness's shell, its library in the harness's folder; run() then
// takes the program's setup hook (pel::main::setup_hook).
inline void install_program(ShellHarness& h) {
  shells::GtkShell& shell = h.shell();
  pel::main::install(
      shell, pel::main::make_app_state({.pasteboard = shells::make_gtk_pasteboard(shell),
                                        .launcher = std::make_shared<platform::LinuxLauncher>(),
                                        .clock = nullptr,
                                        .snapshot_path = h.data_dir() / "gif-library-snapshot.json",
                                        .allow_legacy_fallback = false}));
}

}  // namespace pel::testing
