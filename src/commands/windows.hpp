#pragma once
// Window commands: splash hand-over, main, settings and help windows, icon, restart, version.

#include <chrono>
#include <optional>
#include <string>

#include "commands/context.hpp"
#include "platform/shell.hpp"

namespace pel::commands {

// The help window, as the help command and the menu's help item create it.
platform::WindowConfig help_window_config(std::string_view locale);

// Timing of the splash hand-over.
inline constexpr std::chrono::milliseconds kSplashMinimumShown{1500};
inline constexpr std::chrono::milliseconds kSplashClosePause{50};

Answer<void> open_help_window(const CommandContext& ctx);
Answer<void> open_settings_window(const CommandContext& ctx, std::optional<bool> focus_updates);
Answer<void> open_main_window(const CommandContext& ctx);
Answer<NoAnswer> restart_app(const CommandContext& ctx);
Answer<std::string> get_current_architecture(const CommandContext& ctx);
Answer<std::string> get_current_version(const CommandContext& ctx);
Answer<void> set_window_icon(const CommandContext& ctx, bool is_dark);
Answer<void> close_splashscreen(const CommandContext& ctx);

}  // namespace pel::commands
