#include "commands/library.hpp"

#include <utility>

#include "agents/indexer/preview_lookup.hpp"
#include "commands/providers.hpp"
#include "json/writer.hpp"
#include "localization/locale.hpp"
#include "localization/menu.hpp"

namespace pel::commands {

Answer<WrittenAnswer> load_snapshot(const CommandContext& ctx) {
  // The loaded document becomes the in-memory one and the answer is written from it, so a
  // library is neither copied for the answer nor freed while the lock is held.
  agents::GifLibrarySnapshot previous;
  WrittenAnswer answer;
  agents::AppSettings settings;
  {
    auto snapshot = ctx.state.snapshot.lock();
    agents::GifLibrarySnapshot loaded;
    {
      auto store = ctx.state.store.lock();
      auto result = store->load();
      if (!result) return std::unexpected(result.error());
      loaded = std::move(*result);
    }
    agents::indexer::populate_missing_preview_paths(loaded.gifs);
    previous = std::exchange(*snapshot, std::move(loaded));
    answer.json = json::to_compact(*snapshot);
    settings = snapshot->settings;
  }
  apply_external_provider_keys_from_settings(ctx.state, settings);
  return answer;
}

Answer<void> save_snapshot(const CommandContext& ctx, agents::GifLibrarySnapshot document) {
  // The replaced document is freed after the locks are released: freeing 100,000 items need not
  // hold up the commands waiting for the library.
  agents::GifLibrarySnapshot replaced;
  {
    auto snapshot = ctx.state.snapshot.lock();
    auto store = ctx.state.store.lock();
    if (auto saved = store->save(document); !saved) return std::unexpected(saved.error());
    replaced = std::exchange(*snapshot, std::move(document));
  }
  return {};
}

Answer<agents::AppSettings> get_app_settings(const CommandContext& ctx) {
  auto snapshot = ctx.state.snapshot.lock();
  return snapshot->settings;
}

Answer<void> update_app_settings(const CommandContext& ctx, agents::AppSettings settings) {
  {
    auto snapshot = ctx.state.snapshot.lock();
    snapshot->settings = settings;
    // The snapshot lock is held across the save, so saving the document in place is the same as
    // saving a copy taken under it, without copying a library of 100,000 items.
    auto store = ctx.state.store.lock();
    if (auto saved = store->save(*snapshot); !saved) return std::unexpected(saved.error());
  }
  apply_external_provider_keys_from_settings(ctx.state, settings);
  const std::string_view locale = localization::resolve_app_locale(settings.language);
  (void)localization::apply_menu(ctx.shell, locale, ctx.state.duplicates_enabled.load());
  localization::apply_window_titles(ctx.shell, locale);
  return {};
}

}  // namespace pel::commands
