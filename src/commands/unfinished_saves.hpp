#pragma once
// What saves ended mid-write (a kill, a crash, a power cut) left behind: their temporary files in
// the folders the program saves into, removed at start-up.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "commands/app_state.hpp"

namespace pel::commands {

// The folders the program saves into: the snapshot's folder and the application folder with its
// previews and imports folders. A library export goes where the user chose, which is not looked
// through.
std::vector<std::filesystem::path> save_folders(AppState& state);

// Removes the temporary files of unfinished saves from save_folders, as
// base::remove_stale_atomic_write_temps does: a save running meanwhile keeps its own. A folder
// reached through a link below the application-support folder (or, for a snapshot folder
// elsewhere, a link in its own place) is left alone. Logs what went; answers how many.
std::size_t remove_unfinished_saves(AppState& state);

}  // namespace pel::commands
