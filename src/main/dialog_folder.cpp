#include "main/dialog_folder.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace pel::main {

std::optional<std::filesystem::path> last_added_folder(commands::AppState& state) {
  std::vector<std::pair<agents::Timestamp, std::string>> folders;
  {
    auto snapshot = state.snapshot.lock();
    folders.reserve(snapshot->indexed_folders.size());
    for (const agents::IndexedFolder& folder : snapshot->indexed_folders)
      folders.emplace_back(folder.date_added, folder.path);
  }
  // Latest first; stable, so that of two added at the same instant the later in the list wins.
  std::ranges::reverse(folders);
  std::ranges::stable_sort(folders, [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [added, path] : folders) {
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_directory(path, ec))
      return std::filesystem::path(path);
  }
  return std::nullopt;
}

}  // namespace pel::main
