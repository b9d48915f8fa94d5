/*
 * Changes single fields of stored folders and items: a folder's display name, or an item's sticker
 * mark. Each edit checks its text input first, then hands `change_library` a function that finds
 * the entry and alters it in place. The bulk edit also passes an announcement, while the single
 * edits answer with the item or an error.
 */
#include "commands/edits.hpp"

#include <algorithm>
#include <limits>

#include "agents/models/text.hpp"
#include "agents/models/uuid.hpp"
#include "commands/library_change.hpp"

namespace pel::commands {
namespace {

constexpr std::size_t kMaxDisplayNameChars = 255;  // in Unicode scalar values

Answer<agents::GifItem> set_sticker(const CommandContext& ctx, const std::string& item_id,
                                    bool sticker) {
  const auto id = agents::Uuid::parse(item_id);
  if (!id) return std::unexpected(id.error());
  // The entry is looked up inside the callback, so the search and the change see the same library.
  return change_library(
      ctx.state, [&](agents::GifLibrarySnapshot& library) -> Answer<agents::GifItem> {
        auto& gifs = library.gifs;
        const auto found = std::find_if(gifs.begin(), gifs.end(),
                                        [&](const agents::GifItem& g) { return g.id == *id; });
        if (found == gifs.end()) return std::unexpected(std::string("GIF not found"));
        found->is_sticker = sticker;  // saved even when it already had this value
        return *found;
      });
}

}  // namespace

Answer<void> rename_folder_display_name(const CommandContext& ctx, std::string folder_id,
                                        std::string new_name) {
  const auto id = agents::Uuid::parse(folder_id);
  if (!id) return std::unexpected("Invalid folder ID: " + id.error());
  // `name` is a view into `new_name`, which lives until the command returns; the callback stores
  // its own copy.
  const std::string_view name = agents::text::trim(new_name);
  if (name.empty()) return std::unexpected(std::string("Display name cannot be empty"));
  // Counts characters, not bytes: 255 four-byte emoji (1,020 bytes) pass, 256 ASCII letters do
  // not.
  if (agents::text::char_count(name) > kMaxDisplayNameChars) {
    return std::unexpected(std::string("Display name cannot exceed 255 characters"));
  }
  return change_library(ctx.state, [&](agents::GifLibrarySnapshot& library) -> Answer<void> {
    auto& folders = library.indexed_folders;
    const auto found = std::find_if(folders.begin(), folders.end(),
                                    [&](const agents::IndexedFolder& f) { return f.id == *id; });
    if (found == folders.end()) {
      return std::unexpected("Folder with ID " + folder_id + " not found");
    }
    found->display_name = std::string(name);
    return {};
  });
}

Answer<std::uint32_t> add_all_indexed_stickers(const CommandContext& ctx) {
  const auto mark = [](agents::GifLibrarySnapshot& library) {
    std::uint32_t marked = 0;
    for (auto& item : library.gifs) {
      // Transparency that was never determined is an empty optional, which also differs from true,
      // so such items are skipped. With one existing sticker, one undetermined item and one
      // transparent item, only the last is marked and the count is 1.
      if (item.is_sticker || item.has_transparency != true) continue;
      item.is_sticker = true;
      if (marked != std::numeric_limits<std::uint32_t>::max()) ++marked;  // stops, never wraps
    }
    return marked;
  };
  // Sent with the store still held, so no later change comes between this save and the news of
  // it. Also for 0: the page reloads either way. A window that cannot take it misses nothing
  // stored.
  const auto announce = [&](const agents::GifLibrarySnapshot&) {
    (void)ctx.shell.emit("snapshot_updated", R"({"reason":"stickers_bulk_added"})");
  };
  return change_library(ctx.state, mark, announce);
}

Answer<agents::GifItem> unmark_as_sticker(const CommandContext& ctx, std::string item_id) {
  return set_sticker(ctx, item_id, false);
}

Answer<agents::GifItem> mark_as_sticker(const CommandContext& ctx, std::string item_id) {
  return set_sticker(ctx, item_id, true);
}

}  // namespace pel::commands
