/*
 * Works out the current and legacy preview folders under the application support directory and
 * hands them to the indexer's populate_missing_preview_paths together with the items.
 */
#include "commands/library_support.hpp"

#include <string>

#include "agents/indexer/app_data.hpp"
#include "agents/indexer/preview_lookup.hpp"
#include "platform/app_dirs.hpp"

namespace pel::commands {

void fill_missing_preview_paths(std::vector<agents::GifItem>& items) {
  const auto base = platform::application_support_dir();
  auto previews = [&](std::string_view app_folder) {
    return agents::indexer::preview_dir_for_app_dir(app_folder, base);
  };
  const auto current_dir = previews(agents::indexer::kAppFolderNames[0]);
  // A failure here is passed on as a value instead of returning early, so the legacy folders still
  // reach the lookup.
  const std::expected<std::string, std::string> current =
      current_dir ? std::expected<std::string, std::string>(current_dir->string())
                  : std::unexpected(current_dir.error());
  std::vector<std::string> legacy;
  // Starts at 1 because entry 0 is the current folder; a legacy folder without a path is skipped.
  for (std::size_t i = 1; i < agents::indexer::kAppFolderNames.size(); ++i)
    if (auto dir = previews(agents::indexer::kAppFolderNames[i])) legacy.push_back(dir->string());
  agents::indexer::populate_missing_preview_paths(items, current, legacy);
}

}  // namespace pel::commands
