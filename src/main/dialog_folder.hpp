#pragma once
// Where the folder picker starts when the page names no folder: the library folder the user
// added last, so that adding a neighbouring folder is one step; nothing without one.

#include <filesystem>
#include <optional>

#include "commands/app_state.hpp"

namespace pel::main {

// The library folder with the latest date added (the later one in the list on a tie) that still
// is a folder; the one before it when it is gone, and so on. Takes the snapshot lock, so it is
// called off the main thread.
std::optional<std::filesystem::path> last_added_folder(commands::AppState& state);

}  // namespace pel::main
