#pragma once
// Deletion of library items to the Trash.

#include <string_view>
#include <vector>

#include "agents/file_operations/file_operations_agent.hpp"
#include "agents/models/gif_item.hpp"
#include "agents/models/uuid.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<void> delete_gif(const CommandContext& ctx, agents::GifItem item);
// When the batch's files have left and only the library's save failed, `delete_duplicate_gifs`
// fails with the store's error text, this text and the answer it would have given (JSON).
inline constexpr std::string_view kDeletedBeforeFailedSave = "\nDeleted before the failed save: ";

Answer<agents::BatchDeleteResult> delete_duplicate_gifs(const CommandContext& ctx,
                                                        std::vector<agents::Uuid> ids);

}  // namespace pel::commands
