#pragma once
// Start-up of the application on any shell: the shared state, the hooks, the dispatcher and the
// menu handler; the setup hook with its background tasks; the manifest thread. The real
// program (main.cpp, GTK) and the command runner (headless) share all of it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "commands/app_state.hpp"
#include "manifest/manifest.hpp"
#include "platform/clock.hpp"
#include "platform/launcher.hpp"
#include "platform/pasteboard.hpp"
#include "platform/shell.hpp"

namespace pel::main {

// How long the splash window may stay before start-up shows the main window itself.
inline constexpr std::chrono::seconds kSplashFallbackDelay{12};
// The manifest thread's stack, in bytes.
inline constexpr std::size_t kManifestStackBytes = 8 * 1024 * 1024;
// The exit status of a start-up that failed.
inline constexpr int kStartupFailureStatus = 101;

struct StartupParts {
  std::shared_ptr<platform::PasteboardWriter> pasteboard;
  std::shared_ptr<platform::DesktopLauncher> launcher;
  std::shared_ptr<const platform::Clock> clock;        // null: the system clock
  std::optional<std::filesystem::path> snapshot_path;  // null: the application folder's file
  bool allow_legacy_fallback = true;
};

// The provider registry and every field of AppState, in their order, each lock free.
std::shared_ptr<commands::AppState> make_app_state(StartupParts parts);

// The application folder and the legacy ones, under the application-support folder (none when
// that folder is unknown).
std::vector<std::filesystem::path> application_folders();

// Registers the setup hook, AppState, SplashState (the start instant, taken now), the page-load
// hook that does nothing, the dispatcher and the menu handler.
void install(platform::Shell& shell, std::shared_ptr<commands::AppState> state);

// Installs the menu bar for the system locale (duplicates item enabled) and starts the
// stored-language task, the clean-up of unfinished saves and the splash fallback task. Main
// thread.
platform::ShellResult setup_hook(platform::Shell& shell);

// The background tasks, run on the task pool by the setup hook.
void stored_language_task(platform::Shell& shell);
void splash_fallback_task(platform::Shell& shell);
// Removes the temporary files that saves ended mid-write left behind
// (commands::remove_unfinished_saves).
void stale_temporary_files_task(platform::Shell& shell);

// Builds the application manifest from the embedded pages on a thread of its own with an 8 MiB
// stack and waits for it. A thread that cannot be started, or a build that fails, ends the
// process with status 101 after one line on standard error.
manifest::ApplicationManifest build_manifest_or_exit();

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it. False when the
// thread could not be started.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace pel::main
