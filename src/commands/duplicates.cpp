#include "commands/duplicates.hpp"

#include "agents/duplicate/duplicate_agent.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"

namespace pel::commands {

Answer<std::vector<agents::DuplicateGroup>> find_duplicates(const CommandContext& ctx,
                                                            agents::DuplicateRules rules) {
  // Previews and imports live in the application's own folders; they are never duplicates.
  std::vector<agents::GifItem> candidates;
  const auto app_support = platform::application_support_dir();
  {
    auto snapshot = ctx.state.snapshot.lock();
    candidates.reserve(snapshot->gifs.size());
    for (const auto& item : snapshot->gifs) {
      if (!platform::is_managed_app_data_path(item.file_path, app_support)) {
        candidates.push_back(item);
      }
    }
  }
  return agents::DuplicateAgent{}.find_groups(candidates, rules);
}

}  // namespace pel::commands
