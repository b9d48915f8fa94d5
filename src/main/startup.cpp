/*
 * Builds the program's state and manifest and wires the state into the shell. make_app_state
 * assembles the agents and services into one AppState, and install hands it to the shell together
 * with the splash state and the handlers. When the shell runs setup_hook, the menu is applied and
 * three tasks are spawned, which reach the state through the shell. The manifest is built on a
 * thread with a stack size of its own, and a failure there ends the process.
 */
#include "main/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "agents/external_api/api_keys.hpp"
#include "agents/external_api/giphy/giphy_provider.hpp"
#include "agents/external_api/registry.hpp"
#include "commands/library.hpp"
#include "commands/unfinished_saves.hpp"
#include "localization/locale.hpp"
#include "localization/menu.hpp"
#include "main/dispatcher.hpp"
#include "main/menu_events.hpp"
#include "manifest/assets.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"
#include "platform/desktop/gio_trash.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

namespace pel::main {

std::shared_ptr<commands::AppState> make_app_state(StartupParts parts) {
  // The provider registry comes first: its key is resolved before the rest of the state exists.
  // One GIPHY provider, with the key from the environment or the build's default.
  agents::ExternalApiRegistry registry;
  registry.register_provider(
      std::make_unique<agents::GiphyProvider>(agents::resolve_giphy_api_key(std::nullopt)));

  agents::IndexerAgent indexer;
  agents::StoreAgent store{
      parts.snapshot_path ? *parts.snapshot_path
                          : agents::StoreAgent::snapshot_path_for_app_dir(platform::kAppFolderName),
      parts.allow_legacy_fallback};
  agents::ClipboardAgent clipboard;
  clipboard.max_file_size = agents::kDefaultMaxClipboardFileSize;
  clipboard.writer = std::move(parts.pasteboard);
  return std::make_shared<commands::AppState>(
      std::move(indexer), std::move(store), std::move(clipboard), std::move(registry),
      agents::FileOperationsAgent(platform::system_trash()),
      commands::AppServices{std::move(parts.launcher), std::move(parts.clock)});
}

// One path per known folder name, in table order; the list is empty when no support folder is
// known.
std::vector<std::filesystem::path> application_folders() {
  std::vector<std::filesystem::path> folders;
  if (const auto base = platform::application_support_dir())
    for (std::string_view name : platform::kAppFolderNames) folders.push_back(*base / name);
  return folders;
}

void install(platform::Shell& shell, std::shared_ptr<commands::AppState> state) {
  set_up_large_blocks();
  shell.set_setup_hook(setup_hook);
  // The clock is fetched here because the move below leaves state null.
  const platform::Clock& clock = state->clock();
  shell.state().manage(std::move(state));
  auto splash = std::make_shared<commands::SplashState>();
  splash->shown_at = clock.now();
  shell.state().manage(std::move(splash));
  shell.set_page_load_hook([](platform::Shell&, std::string_view) {});
  shell.set_command_handler(dispatch_command);
  shell.set_menu_handler(handle_menu_event);
}

platform::ShellResult setup_hook(platform::Shell& shell) {
  const std::string_view locale = localization::detect_system_locale();
  // A menu failure is returned before any task is spawned. The duplicates flag starts as true;
  // stored_language_task applies the menu again with the state's own flag.
  if (auto r = localization::apply_menu(shell, locale, true); !r) return r;
  // The tasks capture the shell by reference, so it must outlive all three.
  platform::spawn([&shell] { stored_language_task(shell); });
  platform::spawn([&shell] { stale_temporary_files_task(shell); });
  platform::spawn([&shell] { splash_fallback_task(shell); });
  return {};
}

void stored_language_task(platform::Shell& shell) {
  auto state = shell.state().get<commands::AppState>();
  if (!state) return;
  std::optional<std::string> language;
  {
    // The document stays with the store for the page's first load_snapshot, which would
    // otherwise wait for this read and then read the same file again.
    auto store = state->store.lock();
    auto loaded = store->load_and_keep();
    if (!loaded) return;  // the menu keeps the system locale
    language = (*loaded)->settings.language;
    // The load's answer too, while the page is still starting: it asks for it once its scripts
    // have run, and the answer's text is then at hand.
    store->keep_made(commands::load_answer);
  }
  // No lock is held from here on: both calls wait for the main thread.
  const std::string_view locale = localization::resolve_app_locale(language);
  (void)localization::apply_menu(shell, locale, state->duplicates_enabled.load());
  localization::apply_window_titles(shell, locale);
}

void stale_temporary_files_task(platform::Shell& shell) {
  if (auto state = shell.state().get<commands::AppState>()) {
    commands::remove_unfinished_saves(*state);
  }
}

void splash_fallback_task(platform::Shell& shell) {
  auto state = shell.state().get<commands::AppState>();
  // The local shared pointer keeps the state alive through the sleep, so the clock reference stays
  // valid; with no state the system clock is used.
  const platform::Clock& clock = state ? state->clock() : platform::system_clock();
  clock.sleep_for(kSplashFallbackDelay);

  if (!shell.window("splashscreen")) return;  // the page has done the hand-over
  auto main = shell.window("main");
  if (main) {
    // A main window already visible ends the task; one that is hidden, or whose visibility cannot
    // be read, is shown.
    auto visible = main->is_visible();
    if (visible && *visible) return;
    (void)main->show();
    (void)main->set_focus();
  }
  // Looked up again, because the splash window may have been closed since the first check.
  if (auto splash = shell.window("splashscreen")) (void)splash->close();
}

manifest::ApplicationManifest build_manifest_or_exit() {
  // Empty until the worker assigns it, which keeps "no result" apart from an error text. It needs
  // no lock, as this thread reads it only after the join.
  std::optional<std::expected<manifest::ApplicationManifest, std::string>> built;
  const bool ran = run_on_thread_with_stack(kManifestStackBytes, [&] {
    try {
      built = manifest::build_manifest(manifest::web_asset_table());
    } catch (const std::exception& e) {
      // An exception leaving the thread's function would end the process through std::terminate,
      // so it becomes an error text here.
      built = std::unexpected(std::string(e.what()));
    }
  });
  if (!ran) {
    platform::log_line("unable to create thread with 8MiB stack");
    std::exit(kStartupFailureStatus);
  }
  if (!built || !*built) {
    platform::log_line("failed to build the generated application context during its creation: " +
                       (built ? built->error() : std::string("the build did not finish")));
    std::exit(kStartupFailureStatus);
  }
  return std::move(**built);
}

// Returns true only after work has finished, so work may capture the caller's locals by reference.
// False means that no thread was started and work was not called.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  // If the size is refused, the && below skips pthread_create, so work never runs on a
  // default-sized stack.
  const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread;
  // The new thread takes ownership of this copy once pthread_create succeeds; otherwise it is
  // deleted below.
  auto* job = new std::function<void()>(work);
  const bool started = sized && pthread_create(
                                    &thread, &attributes,
                                    [](void* arg) -> void* {
                                      std::unique_ptr<std::function<void()>> fn(
                                          static_cast<std::function<void()>*>(arg));
                                      // Linux allows 16 bytes including the ending null; these 12
                                      // characters take 13.
                                      pthread_setname_np(pthread_self(), "pel-manifest");
                                      (*fn)();
                                      return nullptr;
                                    },
                                    job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    delete job;
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace pel::main
