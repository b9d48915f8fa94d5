#include "commands/duplicates.hpp"

#include <string_view>

#include "agents/duplicate/duplicate_agent.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"

namespace pel::commands {

Answer<std::vector<agents::DuplicateGroup>> find_duplicates(const CommandContext& ctx,
                                                            agents::DuplicateRules rules) {
  // Previews and imports live in the application's own folders; they are never duplicates. The
  // folders are resolved once for the whole library, each item's folder once, not once per item.
  const auto app_support = platform::application_support_dir();
  auto snapshot = ctx.state.snapshot.lock();
  std::vector<std::string_view> paths;
  paths.reserve(snapshot->gifs.size());
  for (const auto& item : snapshot->gifs) paths.push_back(item.file_path);
  const std::vector<char> managed = platform::managed_app_data_paths(paths, app_support);
  // The library is worked on where it lies, under its lock: grouping costs less than copying
  // 100,000 items out, and only the groups' members are copied into the answer.
  return agents::DuplicateAgent{}.find_groups(snapshot->gifs, rules, managed);
}

}  // namespace pel::commands
