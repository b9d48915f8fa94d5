#include "commands/deletion.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "commands/library_change.hpp"
#include "json/writer.hpp"

namespace pel::commands {

Answer<void> delete_gif(const CommandContext& ctx, agents::GifItem item) {
  // The stored item's path is trashed, never the path the page sent.
  std::string path;
  {
    auto snapshot = ctx.state.snapshot.lock();
    const auto& gifs = snapshot->gifs;
    const auto found = std::find_if(gifs.begin(), gifs.end(),
                                    [&](const agents::GifItem& g) { return g.id == item.id; });
    if (found == gifs.end()) return std::unexpected(std::string("GIF not found"));
    path = found->file_path;
  }
  {
    auto file_ops = ctx.state.file_ops.lock();
    if (auto moved = file_ops->move_to_trash(path); !moved) return std::unexpected(moved.error());
  }
  // By id from the library as it is now: another command may have changed it meanwhile.
  return change_library(ctx.state, [&](agents::GifLibrarySnapshot& library) {
    std::erase_if(library.gifs, [&](const agents::GifItem& g) { return g.id == item.id; });
  });
}

Answer<agents::BatchDeleteResult> delete_duplicate_gifs(const CommandContext& ctx,
                                                        std::vector<agents::Uuid> ids) {
  std::vector<agents::GifItem> found;
  {
    auto snapshot = ctx.state.snapshot.lock();
    const auto& gifs = snapshot->gifs;
    for (const auto& id : ids) {
      const auto it = std::find_if(gifs.begin(), gifs.end(),
                                   [&](const agents::GifItem& g) { return g.id == id; });
      if (it != gifs.end()) found.push_back(*it);
    }
  }
  agents::BatchDeleteResult result;
  {
    auto file_ops = ctx.state.file_ops.lock();
    result = agents::process_duplicate_deletions(ids, found, *file_ops);
  }
  if (result.deleted_ids.empty()) return result;

  const std::unordered_set<agents::Uuid> deleted(result.deleted_ids.begin(),
                                                 result.deleted_ids.end());
  // One save for the whole batch. The files are in the Trash whatever the save does, so a failed
  // save's error carries the batch's answer: the deletions stand in memory, and the page must
  // know which they are to keep them out of its own next save.
  auto saved = change_library(ctx.state, [&](agents::GifLibrarySnapshot& library) {
    std::erase_if(library.gifs, [&](const agents::GifItem& g) { return deleted.contains(g.id); });
  });
  if (!saved) {
    return std::unexpected(saved.error() + std::string(kDeletedBeforeFailedSave) +
                           json::to_compact(result));
  }
  return result;
}

}  // namespace pel::commands
