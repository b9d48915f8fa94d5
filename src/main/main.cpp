// pel-loma: the desktop program. Start-up builds the shared state and the manifest, hands both
// to the GTK shell and runs its event loop on the main thread until the user quits.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "main/asset_scope.hpp"
#include "main/command_line.hpp"
#include "main/dialog_folder.hpp"
#include "main/menu_events.hpp"
#include "main/single_instance.hpp"
#include "main/startup.hpp"
#include "platform/build_settings.hpp"
#include "platform/desktop/desktop_launcher.hpp"
#include "platform/log.hpp"
#include "platform/program_folder.hpp"
#include "shells/gtk/gtk_shell.hpp"

#if __has_include("shells/gtk/gtk_pasteboard.hpp")
#include "shells/gtk/gtk_pasteboard.hpp"
#define PEL_HAVE_GTK_PASTEBOARD 1
#endif

namespace {

namespace platform = pel::platform;
namespace shells = pel::shells;

#ifndef PEL_HAVE_GTK_PASTEBOARD
// Until the desktop pasteboard exists, copies fail with a clear text instead of doing nothing.
class NoPasteboard final : public platform::PasteboardWriter {
 public:
  std::expected<void, platform::PasteboardError> write_single(
      const platform::SingleCopy&) override {
    return std::unexpected(platform::PasteboardError{platform::PasteboardError::Kind::NotStarted,
                                                     "no clipboard is available"});
  }
  std::expected<void, platform::PasteboardError> write_files(
      const std::vector<std::string>&) override {
    return std::unexpected(platform::PasteboardError{platform::PasteboardError::Kind::NotStarted,
                                                     "no clipboard is available"});
  }
};
#endif

}  // namespace

int main(int argc, char** argv) {
  // Before anything starts: a refused or printing command line touches nothing.
  const pel::main::CommandLine line =
      pel::main::read_command_line({argv, static_cast<std::size_t>(argc)});
  switch (line.action) {
    case pel::main::CommandLine::Action::Print:
      std::fputs(line.text.c_str(), stdout);
      return 0;
    case pel::main::CommandLine::Action::Refuse:
      std::fputs(line.text.c_str(), stderr);
      return pel::main::kBadArgumentsStatus;
    case pel::main::CommandLine::Action::Run:
      break;
  }
  for (std::string_view assignment : line.overrides) {
    if (auto set = platform::override_build_setting(assignment); !set) {
      std::fputs(pel::main::refusal_text(set.error()).c_str(), stderr);
      return pel::main::kBadArgumentsStatus;
    }
  }

  // The shell needs the manifest, so the manifest thread runs first; nothing is shown before the
  // event loop starts either way.
  pel::manifest::ApplicationManifest manifest = pel::main::build_manifest_or_exit();

  auto state_slot = std::make_shared<std::shared_ptr<pel::commands::AppState>>();
  shells::GtkShellOptions options;
  options.automation = line.automation;
  // The resources lie beside the program, wherever the program folder was copied or installed.
  options.resource_dir = platform::program_folder() / "resources";
  // One program per library: a second start brings this one's main window forward and ends.
  const pel::main::InstanceKey key = pel::main::instance_key(manifest.identifier);
  options.single_instance = {.application_id = key.application_id,
                             .lock_file = key.lock_file,
                             .on_second_start = pel::main::raise_main_window};
  // A session's logout (SIGTERM) or a terminal's Ctrl+C quits as Quit does: the library is saved.
  options.quit_on_signals = true;
  options.asset_scope = [state_slot](const std::filesystem::path& canonical) {
    static const auto scope =
        pel::main::make_asset_scope(*state_slot, pel::main::application_folders());
    return scope(canonical);
  };
  options.dialog_start_folder = [state_slot]() -> std::optional<std::filesystem::path> {
    if (!*state_slot) return std::nullopt;
    return pel::main::last_added_folder(**state_slot);
  };
  std::unique_ptr<platform::Shell> shell = shells::make_gtk_shell(std::move(manifest), options);

#ifdef PEL_HAVE_GTK_PASTEBOARD
  std::shared_ptr<platform::PasteboardWriter> pasteboard = shells::make_gtk_pasteboard(*shell);
#else
  std::shared_ptr<platform::PasteboardWriter> pasteboard = std::make_shared<NoPasteboard>();
#endif
  auto state = pel::main::make_app_state({.pasteboard = std::move(pasteboard),
                                          .launcher = std::make_shared<platform::LinuxLauncher>(),
                                          .clock = nullptr,
                                          .snapshot_path = std::nullopt,
                                          .allow_legacy_fallback = true});
  *state_slot = state;
  pel::main::install(*shell, std::move(state));

  auto result = shell->run();
  if (!result) {
    if (result.error().kind == platform::RunError::Kind::Setup) {
      platform::log_line("Failed to setup app: error encountered during setup hook: " +
                         result.error().text);
    } else {
      platform::log_line("error while running the application: " + result.error().text);
    }
    return pel::main::kStartupFailureStatus;
  }
  return *result;
}
