/*
 * Collects the folders that saves go to, opens each one without following links below a known
 * base, and clears stale temporary files through the opened folder. save_folders decides where to
 * look; remove_unfinished_saves walks that list and adds up the counts.
 */
#include "commands/unfinished_saves.hpp"

#include <algorithm>
#include <string>

#include "base/file.hpp"
#include "base/utf8.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"
#include "platform/log.hpp"

namespace pel::commands {

std::vector<std::filesystem::path> save_folders(AppState& state) {
  std::vector<std::filesystem::path> folders;
  // The store is needed only for this expression, so nothing of it is held during the folder work.
  folders.push_back(state.store.lock()->path.parent_path());
  if (const auto base = platform::application_support_dir()) {
    const auto app = *base / platform::kAppFolderName;
    for (const auto& folder :
         {app, app / platform::kPreviewsFolderName, app / platform::kImportsFolderName}) {
      // The snapshot usually shares a folder with the application; listing it twice would scan it
      // twice.
      if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(folder);
    }
  }
  return folders;
}

std::size_t remove_unfinished_saves(AppState& state) {
  const auto support = platform::application_support_dir();
  std::size_t total = 0;
  for (const auto& folder : save_folders(state)) {
    // Only real folders: a linked previews or imports folder leads into the user's own files,
    // where a name of our temporary form is no sign of a save of ours.
    const auto inside = support ? folder.lexically_relative(*support) : std::filesystem::path();
    // With support /a/S, the folder /a/S/App gives "App", while /b/x gives "../../b/x" and takes
    // the second way.
    const bool below_support = !inside.empty() && *inside.begin() != "..";
    const auto dir = below_support
                         ? base::open_folder_below(*support, inside)
                         : base::open_folder_below(folder.parent_path(), folder.filename());
    // A folder that does not open is skipped, and the others are still handled.
    if (!dir) continue;
    const std::size_t removed = base::remove_stale_atomic_write_temps(*dir);
    if (removed > 0) {
      platform::log_line("[Startup] Removed " + std::to_string(removed) +
                         " temporary file(s) of unfinished saves in " + base::path_to_utf8(folder));
    }
    total += removed;
  }
  return total;
}

}  // namespace pel::commands
