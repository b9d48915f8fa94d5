/*
 * Declares two commands that take the folders and the existing items by value and answer with one
 * IndexSyncResult or an error.
 */
#pragma once
// Re-scans of the library merged with the existing items.

#include <vector>

#include "agents/models/exchange.hpp"
#include "agents/models/gif_item.hpp"
#include "agents/models/indexed_folder.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<agents::IndexSyncResult> sync_index_with_progress(
    const CommandContext& ctx, std::vector<agents::IndexedFolder> folders,
    std::vector<agents::GifItem> existing_items);
// Takes the same arguments as sync_index_with_progress, so a caller can switch between them.
Answer<agents::IndexSyncResult> sync_index(const CommandContext& ctx,
                                           std::vector<agents::IndexedFolder> folders,
                                           std::vector<agents::GifItem> existing_items);

}  // namespace pel::commands
