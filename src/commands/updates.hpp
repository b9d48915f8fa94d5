#pragma once
// Update check and installation.

#include <optional>

#include "commands/context.hpp"
#include "commands/online_records.hpp"

namespace pel::commands {

Answer<void> install_update(const CommandContext& ctx);
Answer<std::optional<UpdateInfo>> check_for_updates(const CommandContext& ctx);

}  // namespace pel::commands
