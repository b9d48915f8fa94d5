/*
 * Stamps the chosen library folders with the current time and saves through change_library. The
 * ids are collected in a set first, so duplicates collapse, and an id that matches no folder is
 * passed over without an error.
 */
#include "commands/folder_scan_time.hpp"

#include <unordered_set>

#include "agents/models/timestamp.hpp"
#include "agents/models/uuid.hpp"
#include "commands/library_change.hpp"

namespace pel::commands {

Answer<void> update_folder_scan_timestamps(const CommandContext& ctx,
                                           std::vector<std::string> folder_ids) {
  // Every id is read before anything changes, so one bad id leaves the library untouched.
  std::unordered_set<agents::Uuid> ids;
  ids.reserve(folder_ids.size());
  for (const std::string& text : folder_ids) {
    auto id = agents::Uuid::parse(text);
    if (!id) return std::unexpected("Invalid folder ID: " + id.error());
    ids.insert(*id);
  }

  return change_library(ctx.state, [&](agents::GifLibrarySnapshot& library) {
    // Read once, so the folders of one call share the same time.
    const agents::Timestamp now = agents::Timestamp::now();
    for (agents::IndexedFolder& folder : library.indexed_folders) {
      if (ids.contains(folder.id)) folder.last_scan = now;
    }
  });
}

}  // namespace pel::commands
