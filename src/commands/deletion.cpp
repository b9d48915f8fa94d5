#include "commands/deletion.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<void> delete_gif(const CommandContext&, agents::GifItem) {
  return std::unexpected(not_available("delete_gif"));
}

Answer<agents::BatchDeleteResult> delete_duplicate_gifs(const CommandContext&,
                                                        std::vector<agents::Uuid>) {
  return std::unexpected(not_available("delete_duplicate_gifs"));
}

}  // namespace pel::commands
