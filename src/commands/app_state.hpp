#pragma once
// The state every page command works on, registered once in the shell's state registry at
// start-up and never replaced; handlers change the values in place under their locks.
//
// Lock order (checked, see locked.hpp): the agents first (indexer, search, tag, clipboard, file
// operations), then `snapshot`, then `store`, then `registry`. A handler locks only what it uses.
// A holder of `registry` takes no other lock but the provider key's hand-over (a leaf): the
// provider commands hold it across their HTTP requests, so nothing that holds the library waits
// for it.
// No lock may be held while waiting for the main thread (menus, window requests), because the
// main thread's help menu item waits for `snapshot`.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agents/clipboard/clipboard_agent.hpp"
#include "agents/external_api/registry.hpp"
#include "agents/file_operations/file_operations_agent.hpp"
#include "agents/indexer/indexer_agent.hpp"
#include "agents/models/snapshot.hpp"
#include "agents/search/search_agent.hpp"
#include "agents/store/store_agent.hpp"
#include "agents/tag/tag_agent.hpp"
#include "commands/locked.hpp"
#include "platform/clock.hpp"
#include "platform/launcher.hpp"

namespace pel::commands {

// Platform services the handlers reach the desktop through; they keep no state of their own.
struct AppServices {
  std::shared_ptr<platform::DesktopLauncher> launcher;
  // Time for the splash hand-over and the start-up fallback; the system clock unless a test
  // gives its own.
  std::shared_ptr<const platform::Clock> clock;
};

struct AppState {
  Locked<agents::IndexerAgent> indexer;
  Locked<agents::StoreAgent> store;
  Locked<agents::SearchAgent> search;
  Locked<agents::TagAgent> tag;
  Locked<agents::ClipboardAgent> clipboard;
  Locked<agents::GifLibrarySnapshot> snapshot;
  Locked<agents::ExternalApiRegistry> registry;
  // The GIPHY key of the settings applied last, until the next holder of `registry` hands it to
  // the provider: applying a key never waits for a provider request (up to 15 s each) while the
  // library is held. Written under the store lock, so the key of the settings saved last wins.
  struct ProviderKeyHandOver {
    std::mutex mutex;                               // guards key; a leaf, held only to swap it
    std::optional<std::optional<std::string>> key;  // outer: one waits; inner: the key, if any
  } provider_key;
  Locked<agents::FileOperationsAgent> file_ops;
  // Whether duplicate management is enabled: the enabled state of the menu's duplicates item
  // whenever the menu is rebuilt. Plain loads and stores; nothing is ordered against it.
  std::atomic<bool> duplicates_enabled{true};

  AppServices services;

  AppState(agents::IndexerAgent indexer, agents::StoreAgent store, agents::ClipboardAgent clipboard,
           agents::ExternalApiRegistry registry, agents::FileOperationsAgent file_operations,
           AppServices services);

  const platform::Clock& clock() const { return *services.clock; }
};

// The start instant the splash hand-over measures from. Behind a blocking mutex, held only
// while the instant is copied.
struct SplashState {
  mutable std::mutex mutex;  // guards shown_at
  std::optional<std::chrono::steady_clock::time_point> shown_at;

  std::optional<std::chrono::steady_clock::time_point> started() const {
    std::lock_guard lock(mutex);
    return shown_at;
  }
};

}  // namespace pel::commands
