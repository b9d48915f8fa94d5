#include "commands/scan.hpp"

#include "commands/indexing_run.hpp"

namespace pel::commands {
namespace {

// The fast walk on the blocking pool, after withdrawing any cancel request left from earlier.
Answer<std::vector<agents::GifItem>> fast_scan(const CommandContext& ctx,
                                               std::vector<agents::IndexedFolder> folders) {
  auto cancel = indexing::take_cancel_flag(ctx.state, /*clear=*/true);
  return agents::indexer::scan_with_progress(std::move(cancel), std::move(folders),
                                             indexing::run_on_blocking_pool);
}

}  // namespace

Answer<agents::IndexSyncResult> scan_new_folders(const CommandContext& ctx,
                                                 std::vector<agents::IndexedFolder> new_folders,
                                                 std::vector<agents::GifItem> existing_items) {
  auto found = fast_scan(ctx, std::move(new_folders));
  if (!found) return std::unexpected(found.error());
  // No comparison with the existing items: the page adds a folder it did not hold before.
  agents::IndexSyncResult result;
  result.items = std::move(existing_items);
  result.items.insert(result.items.end(), found->begin(), found->end());
  result.changes.added = std::move(*found);
  return result;
}

Answer<std::vector<agents::GifItem>> scan_folders(const CommandContext& ctx,
                                                  std::vector<agents::IndexedFolder> folders) {
  return fast_scan(ctx, std::move(folders));
}

}  // namespace pel::commands
