#pragma once
// Last scan times of library folders.

#include <string>
#include <vector>

#include "commands/context.hpp"

namespace pel::commands {

Answer<void> update_folder_scan_timestamps(const CommandContext& ctx,
                                           std::vector<std::string> folder_ids);

}  // namespace pel::commands
