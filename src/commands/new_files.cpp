#include "commands/new_files.hpp"

#include <algorithm>

#include "agents/indexer/indexer_log.hpp"
#include "agents/indexer/media_probe.hpp"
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

}  // namespace

Answer<agents::IndexSyncResult> index_new_gifs_only(const CommandContext& ctx,
                                                    std::vector<agents::IndexedFolder> folders,
                                                    std::vector<agents::GifItem> existing_items) {
  const auto cancel = indexing::take_cancel_flag(ctx.state, /*clear=*/true);
  const auto emit = indexing::events_of(ctx);
  auto found = indexing::walk_on_blocking_pool([&] {
    return agents::indexer::find_new_files(folders, *cancel, known_paths(existing_items));
  });
  if (!found) return std::unexpected(found.error());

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

  result.items = std::move(existing_items);
  result.items.insert(result.items.end(), added.begin(), added.end());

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
