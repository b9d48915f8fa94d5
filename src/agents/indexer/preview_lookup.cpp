/*
 * Fills in missing preview paths by testing whether a file of the expected name exists in each
 * candidate folder. The one-argument overload works out the folders from the application-support
 * directory and passes them to the other, which does the search.
 */
#include "agents/indexer/preview_lookup.hpp"

#include <sys/stat.h>

#include "agents/indexer/path_text.hpp"
#include "agents/indexer/preview.hpp"
#include "base/utf8.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"
#include "platform/log.hpp"

namespace pel::agents::indexer {

void populate_missing_preview_paths(std::vector<GifItem>& items,
                                    const std::expected<std::string, std::string>& current,
                                    std::span<const std::string> legacy) {
  if (!current) {
    platform::log_line("[IndexerAgent] Could not get preview dir: " + current.error());
    return;
  }
  std::vector<std::string> folders{*current};
  folders.insert(folders.end(), legacy.begin(), legacy.end());
  for (GifItem& item : items) {
    // A path already set is kept without checking that its file still exists.
    if (item.preview_path) continue;
    const std::string name = legacy_preview_file_name(item.file_path);
    for (const std::string& folder : folders) {
      const std::string candidate = join_path(folder, name);
      struct stat info;
      if (::stat(candidate.c_str(), &info) == 0) {
        // The stat uses the path's raw bytes; only the stored text is converted. The first folder
        // with a match wins, so the current one takes precedence.
        item.preview_path = pel::base::to_utf8_lossy(candidate);
        break;
      }
    }
  }
}

void populate_missing_preview_paths(std::vector<GifItem>& items) {
  const auto base = platform::application_support_dir();
  const auto folder_text = [&](std::string_view name) -> std::expected<std::string, std::string> {
    const auto dir = platform::preview_dir_for_app_dir(name, base);
    if (!dir) return std::unexpected(dir.error());
    return dir->native();
  };
  std::vector<std::string> legacy;
  // Starts at 1 because the current folder is passed separately below. A legacy folder that can't
  // be determined is left out silently.
  for (std::size_t i = 1; i < platform::kAppFolderNames.size(); ++i) {
    if (auto dir = folder_text(platform::kAppFolderNames[i])) legacy.push_back(std::move(*dir));
  }
  populate_missing_preview_paths(items, folder_text(platform::kAppFolderName), legacy);
}

}  // namespace pel::agents::indexer
