#pragma once
// Full re-index of the library folders.

#include <vector>

#include "agents/models/gif_item.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<std::vector<agents::GifItem>> reindex_all_folders(const CommandContext& ctx);

}  // namespace pel::commands
