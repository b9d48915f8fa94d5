#include "commands/duplicate_menu.hpp"

#include "localization/menu.hpp"

namespace pel::commands {

Answer<void> set_duplicate_management_enabled(const CommandContext& ctx, bool enabled) {
  // The flag keeps the new value whatever happens to the menu: every later rebuild uses it.
  ctx.state.duplicates_enabled.store(enabled);
  auto updated = ctx.shell.set_menu_item_enabled(localization::menu_id::kManageDuplicates, enabled);
  if (!updated) return std::unexpected("Failed to update duplicate menu state: " + updated.error());
  return {};
}

}  // namespace pel::commands
