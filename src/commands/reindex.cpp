#include "commands/reindex.hpp"

#include <unordered_map>

#include "agents/models/timestamp.hpp"
#include "commands/indexing_run.hpp"

namespace pel::commands {
namespace {

// A file whose path survives the re-index keeps the user's data on its item: tags, usage
// count, and also its id, title, date added and sticker mark, so that nothing the user gave it
// is lost. Its derived data (metadata, preview, transparency) is rebuilt by the unindexed pass.
void keep_user_data(agents::GifItem& fresh, const agents::GifItem& old) {
  fresh.id = old.id;
  fresh.title = old.title;
  fresh.date_added = old.date_added;
  fresh.is_sticker = old.is_sticker;
  fresh.tags = old.tags;
  fresh.usage_count = old.usage_count;
}

}  // namespace

Answer<std::vector<agents::GifItem>> reindex_all_folders(const CommandContext& ctx) {
  std::vector<agents::IndexedFolder> folders;
  {
    auto snapshot = ctx.state.snapshot.lock();
    folders = snapshot->indexed_folders;
  }
  if (folders.empty()) return std::unexpected(std::string("No folders to reindex"));

  auto cancel = indexing::take_cancel_flag(ctx.state, /*clear=*/true);
  auto found = agents::indexer::scan_with_progress(std::move(cancel), std::move(folders),
                                                   indexing::run_on_blocking_pool);
  if (!found) return std::unexpected(found.error());

  // Held from the change until the save has ended, the store locked inside it.
  auto snapshot = ctx.state.snapshot.lock();
  const agents::Timestamp now = agents::Timestamp::now();
  for (agents::IndexedFolder& folder : snapshot->indexed_folders) folder.last_scan = now;

  std::unordered_map<std::string_view, const agents::GifItem*> by_path;
  by_path.reserve(snapshot->gifs.size());
  for (const agents::GifItem& item : snapshot->gifs)
    by_path.insert_or_assign(item.file_path, &item);
  for (agents::GifItem& fresh : *found) {
    if (const auto old = by_path.find(fresh.file_path); old != by_path.end()) {
      keep_user_data(fresh, *old->second);
    }
  }
  by_path.clear();
  snapshot->gifs = *found;
  const agents::GifLibrarySnapshot copy = *snapshot;

  auto store = ctx.state.store.lock();
  if (auto saved = store->save(copy); !saved) return std::unexpected(saved.error());
  return std::move(*found);
}

}  // namespace pel::commands
