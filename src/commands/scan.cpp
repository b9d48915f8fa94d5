#include "commands/scan.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<agents::IndexSyncResult> scan_new_folders(const CommandContext&,
                                                 std::vector<agents::IndexedFolder>,
                                                 std::vector<agents::GifItem>) {
  return std::unexpected(not_available("scan_new_folders"));
}

Answer<std::vector<agents::GifItem>> scan_folders(const CommandContext&,
                                                  std::vector<agents::IndexedFolder>) {
  return std::unexpected(not_available("scan_folders"));
}

}  // namespace pel::commands
