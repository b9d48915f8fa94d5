#pragma once
// Deletion of library items to the Trash.

#include <vector>

#include "agents/file_operations/file_operations_agent.hpp"
#include "agents/models/gif_item.hpp"
#include "agents/models/uuid.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<void> delete_gif(const CommandContext& ctx, agents::GifItem item);
Answer<agents::BatchDeleteResult> delete_duplicate_gifs(const CommandContext& ctx,
                                                        std::vector<agents::Uuid> ids);

}  // namespace pel::commands
