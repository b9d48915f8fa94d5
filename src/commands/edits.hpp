/*
 * Declares the edits that rename an indexed folder for display and set or clear sticker marks, by
 * id or in bulk.
 */
#pragma once
// Library edits: folder display names and sticker marks.

#include <cstdint>
#include <string>

#include "agents/models/gif_item.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<void> rename_folder_display_name(const CommandContext& ctx, std::string folder_id,
                                        std::string new_name);
// Answers with the number of items newly marked; 0 is a success.
Answer<std::uint32_t> add_all_indexed_stickers(const CommandContext& ctx);
Answer<agents::GifItem> unmark_as_sticker(const CommandContext& ctx, std::string item_id);
Answer<agents::GifItem> mark_as_sticker(const CommandContext& ctx, std::string item_id);

}  // namespace pel::commands
