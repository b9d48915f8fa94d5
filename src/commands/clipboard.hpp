#pragma once
// Copying library items to the pasteboard, counting each copy.

#include <vector>

#include "agents/models/gif_item.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<std::vector<agents::GifItem>> copy_multiple_to_clipboard(const CommandContext& ctx,
                                                                std::vector<agents::GifItem> items);
Answer<agents::GifItem> copy_to_clipboard(const CommandContext& ctx, agents::GifItem item);

}  // namespace pel::commands
