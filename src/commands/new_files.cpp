#include "commands/new_files.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<agents::IndexSyncResult> index_new_gifs_only(const CommandContext&,
                                                    std::vector<agents::IndexedFolder>,
                                                    std::vector<agents::GifItem>) {
  return std::unexpected(not_available("index_new_gifs_only"));
}

Answer<bool> has_new_gifs(const CommandContext&, std::vector<agents::IndexedFolder>,
                          std::vector<agents::GifItem>) {
  return std::unexpected(not_available("has_new_gifs"));
}

Answer<std::vector<agents::GifItem>> index_unindexed_files(const CommandContext&,
                                                           std::vector<agents::GifItem>) {
  return std::unexpected(not_available("index_unindexed_files"));
}

Answer<void> cancel_indexing(const CommandContext&) {
  return std::unexpected(not_available("cancel_indexing"));
}

}  // namespace pel::commands
