#include "commands/reindex.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<std::vector<agents::GifItem>> reindex_all_folders(const CommandContext&) {
  return std::unexpected(not_available("reindex_all_folders"));
}

}  // namespace pel::commands
