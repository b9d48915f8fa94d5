#include "commands/edits.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<void> rename_folder_display_name(const CommandContext&, std::string, std::string) {
  return std::unexpected(not_available("rename_folder_display_name"));
}

Answer<std::uint32_t> add_all_indexed_stickers(const CommandContext&) {
  return std::unexpected(not_available("add_all_indexed_stickers"));
}

Answer<agents::GifItem> unmark_as_sticker(const CommandContext&, std::string) {
  return std::unexpected(not_available("unmark_as_sticker"));
}

Answer<agents::GifItem> mark_as_sticker(const CommandContext&, std::string) {
  return std::unexpected(not_available("mark_as_sticker"));
}

}  // namespace pel::commands
