/*
 * Declares two walks over folders, which differ in whether the caller's existing items are joined
 * to the answer.
 */
#pragma once
// Scans of library folders.

#include <vector>

#include "agents/models/exchange.hpp"
#include "agents/models/gif_item.hpp"
#include "agents/models/indexed_folder.hpp"
#include "commands/context.hpp"

namespace pel::commands {

// Found items follow the existing ones without comparison: 5 existing and 2 found give 7 items, 2
// of them listed as added.
Answer<agents::IndexSyncResult> scan_new_folders(const CommandContext& ctx,
                                                 std::vector<agents::IndexedFolder> new_folders,
                                                 std::vector<agents::GifItem> existing_items);
Answer<std::vector<agents::GifItem>> scan_folders(const CommandContext& ctx,
                                                  std::vector<agents::IndexedFolder> folders);

}  // namespace pel::commands
