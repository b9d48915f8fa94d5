/*
 * Turns a chosen menu item into an event for the pages, a window action, or both. Help is answered
 * first and on its own; the other known ids share one emit, and two of them then raise the main
 * window. Ids outside these groups are dropped.
 */
#include "main/menu_events.hpp"

#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "commands/windows.hpp"
#include "localization/locale.hpp"
#include "localization/menu.hpp"

namespace pel::main {

namespace {

namespace id = localization::menu_id;

void raise_help_window(platform::Shell& shell) {
  if (auto help = shell.window("help")) {
    (void)help->unminimize();
    (void)help->set_focus();
    return;
  }
  // Stays empty when no state is managed; the help window is still created then, with a locale
  // resolved from no language.
  std::optional<std::string> language;
  if (auto state = shell.state().get<commands::AppState>()) {
    // A blocking wait on the main thread: no handler waits for the main thread while it holds
    // the snapshot lock, so this wait always ends.
    auto snapshot = state->snapshot.lock();
    // Copied out so that the snapshot lock ends with this block, before the window is created.
    language = snapshot->settings.language;
  }
  const std::string_view locale = localization::resolve_app_locale(language);
  (void)shell.create_window(commands::help_window_config(locale));
}

}  // namespace

void handle_menu_event(platform::Shell& shell, std::string_view item_id) {
  if (item_id == id::kHelp) {
    raise_help_window(shell);
    return;
  }
  const bool relayed = item_id == id::kCopy || item_id == id::kFind || item_id == id::kSelectAll ||
                       item_id == id::kRefresh || item_id == id::kToggleSidebar ||
                       item_id == id::kToggleInspector;
  const bool raises_main = item_id == id::kManageDuplicates || item_id == id::kOpenSettings;
  if (!relayed && !raises_main) return;

  auto main = shell.window("main");
  if (!main) return;
  // The id becomes the end of the event name: an id "x" is sent as "menu-x".
  const std::string event = "menu-" + std::string(item_id);
  (void)shell.emit(event, item_id == id::kOpenSettings ? "false" : "null");
  if (raises_main) raise_main_window(shell);
}

void raise_main_window(platform::Shell& shell) {
  auto window = shell.window("main");
  if (!window) window = shell.window("help");
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace pel::main
