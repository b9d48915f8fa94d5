#include "commands/sync.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<agents::IndexSyncResult> sync_index_with_progress(const CommandContext&,
                                                         std::vector<agents::IndexedFolder>,
                                                         std::vector<agents::GifItem>) {
  return std::unexpected(not_available("sync_index_with_progress"));
}

Answer<agents::IndexSyncResult> sync_index(const CommandContext&,
                                           std::vector<agents::IndexedFolder>,
                                           std::vector<agents::GifItem>) {
  return std::unexpected(not_available("sync_index"));
}

}  // namespace pel::commands
