#include "commands/library.hpp"

#include <string>
#include <utility>

#include "agents/indexer/preview_lookup.hpp"
#include "commands/library_change.hpp"
#include "commands/providers.hpp"
#include "json/writer.hpp"
#include "localization/locale.hpp"
#include "localization/menu.hpp"

namespace pel::commands {

std::string load_answer(agents::GifLibrarySnapshot& loaded) {
  agents::indexer::populate_missing_preview_paths(loaded.gifs);
  // In ASCII alone, so that the page's copy of it, and every text parsed from it, stays one byte
  // a character (see Writer::Text).
  return json::to_compact(loaded, json::Writer::Text::ascii);
}

Answer<WrittenAnswer> load_snapshot(const CommandContext& ctx) {
  // The loaded document becomes the in-memory one and the answer is written from it, so a
  // library is neither copied for the answer nor freed while the lock is held.
  agents::GifLibrarySnapshot previous;
  WrittenAnswer answer;
  {
    // The hold of a change, with nothing to save: memory becomes what the file holds.
    const library_change::Held held(ctx.state);
    std::string made;  // the answer start-up made of the document, when this is that document
    auto loaded = held.load(made);
    if (!loaded) return std::unexpected(loaded.error());
    answer.json = made.empty() ? load_answer(*loaded) : std::move(made);
    previous = std::exchange(held.library(), std::move(*loaded));
    // Still holding the store, so two loads or a load and a settings change cannot hand the
    // provider their keys in another order than the one their libraries took.
    apply_external_provider_keys_from_settings(ctx.state, held.library().settings);
  }
  return answer;
}

Answer<void> save_snapshot(const CommandContext& ctx, agents::GifLibrarySnapshot document) {
  return replace_library(ctx.state, [&](const agents::GifLibrarySnapshot&) {
    return Answer<agents::GifLibrarySnapshot>(std::move(document));
  });
}

Answer<agents::AppSettings> get_app_settings(const CommandContext& ctx) {
  auto snapshot = ctx.state.snapshot.lock();
  return snapshot->settings;
}

Answer<void> update_app_settings(const CommandContext& ctx, agents::AppSettings settings) {
  // The key goes to the provider with the store still held, so it is always the key of the
  // settings saved last.
  const auto apply_key = [&](const agents::GifLibrarySnapshot& library) {
    apply_external_provider_keys_from_settings(ctx.state, library.settings);
  };
  auto saved = change_library(
      ctx.state, [&](agents::GifLibrarySnapshot& library) { library.settings = settings; },
      apply_key);
  if (!saved) return saved;
  // The menu waits for the main thread, so it comes after the locks are released.
  const std::string_view locale = localization::resolve_app_locale(settings.language);
  (void)localization::apply_menu(ctx.shell, locale, ctx.state.duplicates_enabled.load());
  localization::apply_window_titles(ctx.shell, locale);
  return {};
}

}  // namespace pel::commands
