#pragma once
// Showing folders and revealing files in the file manager.

#include <string>

#include "commands/context.hpp"

namespace pel::commands {

// Runs synchronously on the main thread, inside the dispatcher.
Answer<void> reveal_in_folder(const CommandContext& ctx, std::string file_path);
Answer<void> open_folder(const CommandContext& ctx, std::string folder_path);
Answer<void> show_in_finder(const CommandContext& ctx, std::string file_path);

}  // namespace pel::commands
