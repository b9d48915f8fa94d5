#include "commands/folder_scan_time.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<void> update_folder_scan_timestamps(const CommandContext&, std::vector<std::string>) {
  return std::unexpected(not_available("update_folder_scan_timestamps"));
}

}  // namespace pel::commands
