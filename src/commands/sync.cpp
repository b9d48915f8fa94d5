/*
 * Brings the caller's items in line with what is on disk. Both commands clear the cancel flag,
 * walk the folders on the blocking pool, then let merge_scan pair the files with previews and
 * merge them with the items passed in. The progress variant also emits events and finishes items
 * that are still not indexed; the plain one returns the merge as it is. The WalkReport filled by
 * the walk carries folder errors into the merge.
 */
#include "commands/sync.hpp"

#include <algorithm>

#include "agents/indexer/merge.hpp"
#include "agents/indexer/unindexed.hpp"
#include "commands/indexing_run.hpp"
#include "platform/log.hpp"

namespace pel::commands {
namespace {

namespace indexer = agents::indexer;

// Previews for the scanned files, then the merge with the page's items; the folders' read errors
// are recorded once the walk is over.
Answer<agents::IndexSyncResult> merge_scan(const CommandContext& ctx,
                                           std::span<const agents::IndexedFolder> folders,
                                           std::vector<indexer::ScannedGif> scanned,
                                           const indexer::WalkReport& report,
                                           const std::vector<agents::GifItem>& existing_items,
                                           indexer::PreviewLog log) {
  // Comes before the previews folder is prepared, so read errors are recorded even when that step
  // fails.
  indexing::record_folder_errors(ctx, folders, report);
  const auto previews = indexing::prepare_previews_folder();
  if (!previews) return std::unexpected(previews.error());
  const auto pairs = indexer::pair_with_previews(std::move(scanned), *previews, log);
  // The report goes along so that the merge can take into account what the walk could not read.
  return indexer::merge_with_previews(existing_items, pairs, {}, &report, *previews);
}

}  // namespace

Answer<agents::IndexSyncResult> sync_index_with_progress(
    const CommandContext& ctx, std::vector<agents::IndexedFolder> folders,
    std::vector<agents::GifItem> existing_items) {
  // Clearing withdraws a cancel request left from an earlier run, which would otherwise stop this
  // one. The same flag serves the walk and the later pass over unindexed items.
  const auto cancel = indexing::take_cancel_flag(ctx.state, /*clear=*/true);
  const auto emit = indexing::events_of(ctx);
  indexer::WalkReport report;
  auto scanned = indexing::walk_on_blocking_pool([&] {
    return indexer::scan_metadata_with_progress(folders, *cancel, emit,
                                                indexer::ManagedFolders::current(), &report);
  });
  // A failed walk ends here, before merge_scan, so its folder errors are not recorded.
  if (!scanned) return std::unexpected(scanned.error());

  auto result = merge_scan(ctx, folders, std::move(*scanned), report, existing_items,
                           indexer::PreviewLog::kPerFile);
  if (!result) return result;

  // Items that arrived not indexed (from a fast scan) are completed; the change set stays.
  const auto pending = std::ranges::count(result->items, false, &agents::GifItem::indexed);
  // Skips the second pass when nothing is left to do; with 10 items of which 3 are not indexed,
  // pending is 3 and the pass runs.
  if (pending == 0) return result;
  platform::log_line("[IndexerAgent] Found " + std::to_string(pending) +
                     " unindexed files to process");
  auto completed = agents::indexer::index_unindexed_files(cancel, result->items, emit);
  // An error in this pass fails the whole command, and the merged result is dropped with it.
  if (!completed) return std::unexpected(completed.error());
  result->items = std::move(*completed);
  return result;
}

Answer<agents::IndexSyncResult> sync_index(const CommandContext& ctx,
                                           std::vector<agents::IndexedFolder> folders,
                                           std::vector<agents::GifItem> existing_items) {
  const auto cancel = indexing::take_cancel_flag(ctx.state, /*clear=*/true);
  // Filled by reference inside the walk, and read only after walk_on_blocking_pool has returned.
  indexer::WalkReport report;
  auto scanned = indexing::walk_on_blocking_pool([&] {
    return indexer::scan_metadata(folders, *cancel, indexer::ManagedFolders::current(), &report);
  });
  if (!scanned) return std::unexpected(scanned.error());
  return merge_scan(ctx, folders, std::move(*scanned), report, existing_items,
                    indexer::PreviewLog::kSilent);
}

}  // namespace pel::commands
