#include "commands/new_files.hpp"

#include <algorithm>

#include "agents/indexer/indexer_log.hpp"
#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/moves.hpp"
#include "agents/indexer/unindexed.hpp"
#include "base/ordered_work.hpp"
#include "commands/indexing_run.hpp"

namespace pel::commands {
namespace {

namespace indexer = agents::indexer;

using indexer::log;

indexer::PathSet known_paths(const std::vector<agents::GifItem>& items) {
  indexer::PathSet known;
  known.reserve(items.size());
  for (const agents::GifItem& item : items) known.insert(item.file_path);
  return known;
}

// A new file indexed completely: one read and decode serves metadata, preview and transparency.
// Its diagnostic lines go to `lines`, to be written when the file is reported.
agents::GifItem index_new_file(const indexer::NewFileEntry& entry, const std::string& previews,
                               std::string& lines) {
  indexer::LogCapture capture(lines);
  indexer::MediaProbe probe(entry.path);
  const indexer::MediaMetadata metadata = probe.metadata();
  auto preview = probe.generate_preview(previews);
  if (preview) {
    log("Generated preview for " + entry.file_name + ": " + *preview);
  } else {
    log("Failed to generate preview for " + entry.file_name + ": " + preview.error());
  }
  agents::GifItem item = agents::GifItem::with_metadata(
      entry.path, entry.file_name, entry.file_size, entry.file_name, metadata.width,
      metadata.height, metadata.frame_count, metadata.duration_ms);
  item.preview_path = preview ? std::optional(std::move(*preview)) : std::nullopt;
  item.has_transparency = probe.detect_transparency();
  return item;
}

// A new file that is an existing item moved or renamed (moves.hpp) becomes that item at its new
// path: the item keeps its id and the user's data, takes the file's place and preview, and what
// it lacked of the derived data. It stays in `added`, as what this refresh took in (the page takes
// an answer with added items), with its move reported; it is not appended again. Only items whose
// file is gone are candidates, and only those that could be one of the new files are looked at.
void keep_moved_items(std::vector<agents::GifItem>& existing, std::vector<agents::GifItem>& added,
                      std::vector<bool>& moved_in, const indexer::WalkReport& report,
                      const std::string& previews, agents::GifIndexChangeSet& changes) {
  std::vector<indexer::FoundFile> found;
  found.reserve(added.size());
  for (const agents::GifItem& item : added) {
    found.push_back({item.file_path, item.file_name, item.file_size});
  }
  std::vector<agents::GifItem*> gone;
  for (const std::size_t i : indexer::gone_candidates(
           existing, found,
           [&](const agents::GifItem& item) { return report.unseen(item.file_path); })) {
    gone.push_back(&existing[i]);
  }
  if (gone.empty()) return;
  const std::vector<const agents::GifItem*> gone_items(gone.begin(), gone.end());
  const auto matches = indexer::match_moves(
      gone_items, found,
      [&](std::size_t g) { return indexer::kept_content_digest(*gone[g], previews); },
      [&](std::size_t f) -> std::optional<std::string> {
        return added[f].preview_path ? indexer::preview_digest(*added[f].preview_path)
                                     : std::nullopt;
      });
  for (const indexer::MoveMatch& match : matches) {
    agents::GifItem& item = *gone[match.gone];
    const agents::GifItem& file = added[match.found];
    changes.moved.push_back({item.id, item.file_path, file.file_path});
    item.file_path = file.file_path;
    item.file_name = file.file_name;
    item.file_size = file.file_size;
    item.file_type = file.file_type;
    if (file.preview_path) item.preview_path = file.preview_path;
    if (!item.indexed || !item.width || !item.height) {
      item.width = file.width;
      item.height = file.height;
      item.frame_count = file.frame_count;
      item.duration_ms = file.duration_ms;
    }
    if (!item.indexed || !item.has_transparency) item.has_transparency = file.has_transparency;
    item.indexed = true;
    changes.updated.push_back(item);
    added[match.found] = item;
    moved_in[match.found] = true;
  }
}

}  // namespace

Answer<agents::IndexSyncResult> index_new_gifs_only(const CommandContext& ctx,
                                                    std::vector<agents::IndexedFolder> folders,
                                                    std::vector<agents::GifItem> existing_items) {
  const auto cancel = indexing::take_cancel_flag(ctx.state, /*clear=*/true);
  const auto emit = indexing::events_of(ctx);
  indexer::WalkReport report;
  auto found = indexing::walk_on_blocking_pool([&] {
    return agents::indexer::find_new_files(folders, *cancel, known_paths(existing_items),
                                           indexer::ManagedFolders::current(), &report);
  });
  if (!found) return std::unexpected(found.error());
  indexing::record_folder_errors(ctx, folders, report);
  // A folder moved away while it was walked was listed under paths that lead nowhere now.
  if (!report.unread.empty()) {
    std::erase_if(*found,
                  [&](const indexer::NewFileEntry& entry) { return report.unseen(entry.path); });
  }

  const auto total = static_cast<std::uint32_t>(found->size());
  log("Found " + std::to_string(total) + " new GIF files to index");
  emit("indexing_progress", indexer::progress_payload(0, total, "", std::nullopt));

  agents::IndexSyncResult result;
  if (total == 0) {
    emit("indexing_complete", indexer::progress_payload(0, 0, "", std::nullopt));
    result.items = std::move(existing_items);
    return result;
  }

  const auto previews = indexing::prepare_previews_folder();
  if (!previews) return std::unexpected(previews.error());

  std::vector<agents::GifItem>& added = result.changes.added;
  added.reserve(found->size());
  // The files are indexed on the machine's cores, a bounded number ahead; each file's event,
  // its log lines and its place in the list come in walk order, and the cancel flag is read
  // before each file's event, as in a loop of one file at a time.
  struct Indexed {
    agents::GifItem item;
    std::string lines;
  };
  std::uint32_t done = 0;
  bool cancelled = false;
  base::run_in_order<Indexed>(
      found->size(),
      [&](std::size_t k) {
        Indexed out;
        out.item = index_new_file((*found)[k], *previews, out.lines);
        return out;
      },
      [&] { return !cancel->load(std::memory_order_relaxed); },
      [&](std::size_t k) {
        if (cancel->load(std::memory_order_relaxed)) {
          cancelled = true;
          return false;
        }
        ++done;
        emit("indexing_progress", indexer::progress_payload(done, total, "", (*found)[k].path));
        return true;
      },
      [&](std::size_t, Indexed&& indexed) {
        indexer::write_captured(indexed.lines);
        // Added when reported, so the dates follow the walk order as the events do.
        indexed.item.date_added = agents::Timestamp::now();
        added.push_back(std::move(indexed.item));
      });
  if (cancelled) return std::unexpected(std::string(indexer::kIndexingCancelled));
  emit("indexing_complete", indexer::progress_payload(done, total, "", std::nullopt));

  std::vector<bool> moved_in(added.size(), false);
  keep_moved_items(existing_items, added, moved_in, report, *previews, result.changes);
  result.items = std::move(existing_items);
  for (std::size_t k = 0; k < added.size(); ++k) {
    if (!moved_in[k]) result.items.push_back(added[k]);
  }

  // Only existing items can be pending: the new ones were just indexed.
  const auto pending = std::ranges::count(result.items, false, &agents::GifItem::indexed);
  if (pending > 0) {
    log("Found " + std::to_string(pending) + " unindexed files to process");
    auto completed = agents::indexer::index_unindexed_files(cancel, result.items, emit);
    if (!completed) return std::unexpected(completed.error());
    result.items = std::move(*completed);
  }
  return result;
}

Answer<bool> has_new_gifs(const CommandContext& ctx, std::vector<agents::IndexedFolder> folders,
                          std::vector<agents::GifItem> existing_items) {
  (void)ctx;  // neither clears nor reads the cancel flag: it cannot be stopped
  return indexing::walk_on_blocking_pool(
      [&] { return agents::indexer::has_new_gifs(folders, known_paths(existing_items)); });
}

Answer<std::vector<agents::GifItem>> index_unindexed_files(const CommandContext& ctx,
                                                           std::vector<agents::GifItem> items) {
  auto cancel = indexing::take_cancel_flag(ctx.state, /*clear=*/true);
  return agents::indexer::index_unindexed_files(std::move(cancel), items, indexing::events_of(ctx));
}

Answer<void> cancel_indexing(const CommandContext& ctx) {
  auto indexer = ctx.state.indexer.lock();
  indexer->cancel();
  return {};
}

}  // namespace pel::commands
