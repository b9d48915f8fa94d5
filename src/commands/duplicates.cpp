#include "commands/duplicates.hpp"

#include <string_view>

#include "agents/duplicate/duplicate_agent.hpp"
#include "base/parallel.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"

namespace pel::commands {

Answer<std::vector<agents::DuplicateGroup>> find_duplicates(const CommandContext& ctx,
                                                            agents::DuplicateRules rules) {
  // Previews and imports live in the application's own folders; they are never duplicates. The
  // folders are resolved once for the whole library, each item's folder once, not once per item.
  std::vector<agents::GifItem> candidates;
  const auto app_support = platform::application_support_dir();
  {
    auto snapshot = ctx.state.snapshot.lock();
    std::vector<std::string_view> paths;
    paths.reserve(snapshot->gifs.size());
    for (const auto& item : snapshot->gifs) paths.push_back(item.file_path);
    const std::vector<char> managed = platform::managed_app_data_paths(paths, app_support);
    std::vector<std::size_t> kept;
    kept.reserve(managed.size());
    for (std::size_t i = 0; i < managed.size(); ++i) {
      if (!managed[i]) kept.push_back(i);
    }
    // The copies are made on several threads: the lock is held for as short a time as may be.
    candidates.resize(kept.size());
    base::parallel_for(kept.size(),
                       [&](std::size_t k) { candidates[k] = snapshot->gifs[kept[k]]; });
  }
  return agents::DuplicateAgent{}.find_groups(candidates, rules);
}

}  // namespace pel::commands
