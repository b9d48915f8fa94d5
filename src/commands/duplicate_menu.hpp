#pragma once
// The duplicate-management flag and the menu's duplicates item.

#include "commands/context.hpp"

namespace pel::commands {

// Runs synchronously on the main thread, inside the dispatcher.
Answer<void> set_duplicate_management_enabled(const CommandContext& ctx, bool enabled);

}  // namespace pel::commands
