#include "commands/updates.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<void> install_update(const CommandContext&) {
  return std::unexpected(not_available("install_update"));
}

Answer<std::optional<UpdateInfo>> check_for_updates(const CommandContext&) {
  return std::unexpected(not_available("check_for_updates"));
}

}  // namespace pel::commands
