#pragma once
// Re-index of derived data (metadata, previews, transparency) of library items.

#include <vector>

#include "agents/models/exchange.hpp"
#include "agents/models/gif_item.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<std::vector<agents::GifItem>> reindex_gif_derived_data(
    const CommandContext& ctx, agents::ReindexDerivedDataOptions options);

}  // namespace pel::commands
