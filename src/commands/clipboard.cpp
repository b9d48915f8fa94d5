#include "commands/clipboard.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<std::vector<agents::GifItem>> copy_multiple_to_clipboard(const CommandContext&,
                                                                std::vector<agents::GifItem>) {
  return std::unexpected(not_available("copy_multiple_to_clipboard"));
}

Answer<agents::GifItem> copy_to_clipboard(const CommandContext&, agents::GifItem) {
  return std::unexpected(not_available("copy_to_clipboard"));
}

}  // namespace pel::commands
