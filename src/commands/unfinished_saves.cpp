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
  folders.push_back(state.store.lock()->path.parent_path());
  if (const auto base = platform::application_support_dir()) {
    const auto app = *base / platform::kAppFolderName;
    for (const auto& folder :
         {app, app / platform::kPreviewsFolderName, app / platform::kImportsFolderName}) {
      if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(folder);
    }
  }
  return folders;
}

std::size_t remove_unfinished_saves(AppState& state) {
  std::size_t total = 0;
  for (const auto& folder : save_folders(state)) {
    const std::size_t removed = base::remove_stale_atomic_write_temps(folder);
    if (removed > 0) {
      platform::log_line("[Startup] Removed " + std::to_string(removed) +
                         " temporary file(s) of unfinished saves in " + base::path_to_utf8(folder));
    }
    total += removed;
  }
  return total;
}

}  // namespace pel::commands
