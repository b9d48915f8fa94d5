/*
 * Declares commands that take the caller's folders and items by value, so a run works on its own
 * copies, and that report failure through the returned Answer. cancel_indexing takes nothing but
 * the context, so a caller cannot name which run or folder it means to stop.
 */
#pragma once
// New files, items not yet indexed, and cancellation of indexing runs.

#include <vector>

#include "agents/models/exchange.hpp"
#include "agents/models/gif_item.hpp"
#include "agents/models/indexed_folder.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<agents::IndexSyncResult> index_new_gifs_only(const CommandContext& ctx,
                                                    std::vector<agents::IndexedFolder> folders,
                                                    std::vector<agents::GifItem> existing_items);
Answer<bool> has_new_gifs(const CommandContext& ctx, std::vector<agents::IndexedFolder> folders,
                          std::vector<agents::GifItem> existing_items);
Answer<std::vector<agents::GifItem>> index_unindexed_files(const CommandContext& ctx,
                                                           std::vector<agents::GifItem> items);
Answer<void> cancel_indexing(const CommandContext& ctx);

}  // namespace pel::commands
