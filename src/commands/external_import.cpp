#include "commands/external_import.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<agents::GifItem> import_external_gif(const CommandContext&, agents::ExternalGifItem,
                                            std::optional<bool>, std::optional<std::string>) {
  return std::unexpected(not_available("import_external_gif"));
}

Answer<void> copy_external_to_clipboard(const CommandContext&, agents::ExternalGifItem) {
  return std::unexpected(not_available("copy_external_to_clipboard"));
}

}  // namespace pel::commands
