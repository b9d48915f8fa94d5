#pragma once
// Showing folders and revealing files in the file manager.

#include <string>

#include "commands/context.hpp"

namespace pel::commands {

// Each waits for the desktop launcher (bounded by the launcher's own limits), so none of them
// runs on the main thread.
Answer<void> reveal_in_folder(const CommandContext& ctx, std::string file_path);
Answer<void> open_folder(const CommandContext& ctx, std::string folder_path);
Answer<void> show_in_finder(const CommandContext& ctx, std::string file_path);

}  // namespace pel::commands
