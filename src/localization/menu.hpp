#pragma once
// The application's menu bar in the interface language, as a description the shell installs.

#include <string_view>

#include "platform/shell.hpp"

namespace pel::localization {

// Item ids reported to the menu handler.
namespace menu_id {
inline constexpr std::string_view kOpenSettings = "open-settings";
inline constexpr std::string_view kManageDuplicates = "manage-duplicates";
inline constexpr std::string_view kCopy = "copy";
inline constexpr std::string_view kSelectAll = "select-all";
inline constexpr std::string_view kFind = "find";
inline constexpr std::string_view kToggleSidebar = "toggle-sidebar";
inline constexpr std::string_view kToggleInspector = "toggle-inspector";
inline constexpr std::string_view kRefresh = "refresh";
inline constexpr std::string_view kHelp = "help";
}  // namespace menu_id

// The five submenus (application, Edit, View, Window, Help) for `locale` (normalized first);
// the duplicates item is enabled by `duplicates_enabled`, every other item is enabled.
platform::MenuBar build_menu_bar(std::string_view locale, bool duplicates_enabled);

// Builds the menu bar and installs it, replacing the previous one. Waits for the main thread
// when called elsewhere, so the caller must hold no AppState lock.
platform::ShellResult apply_menu(platform::Shell& shell, std::string_view locale,
                                 bool duplicates_enabled);

// Retitles the help window, if it is open, for `locale`. Failures are ignored.
void apply_window_titles(platform::Shell& shell, std::string_view locale);

}  // namespace pel::localization
