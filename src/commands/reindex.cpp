#include "commands/reindex.hpp"

#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>

#include "agents/models/timestamp.hpp"
#include "commands/indexing_run.hpp"
#include "commands/library_change.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"

namespace pel::commands {
namespace {

// A file whose path survives the re-index keeps the user's data on its item: tags, usage
// count, and also its id, title, date added and sticker mark, so that nothing the user gave it
// is lost. Its derived data (metadata, preview, transparency) is rebuilt by the unindexed pass.
void keep_user_data(agents::GifItem& fresh, const agents::GifItem& old) {
  fresh.id = old.id;
  fresh.title = old.title;
  fresh.date_added = old.date_added;
  fresh.is_sticker = old.is_sticker;
  fresh.tags = old.tags;
  fresh.usage_count = old.usage_count;
}

// Imported GIFs live in the application's own folders, which no walk visits: a re-index would
// drop them (and the user's tags on them) while their files stay. Those whose file is still
// there are kept as they are. Only items the walk did not find are looked at, so a library of
// walked files costs no extra system call.
std::vector<agents::GifItem> kept_imports(const std::vector<agents::GifItem>& old,
                                          const std::vector<agents::GifItem>& found) {
  std::vector<agents::GifItem> kept;
  std::unordered_set<std::string_view> walked;
  walked.reserve(found.size());
  for (const agents::GifItem& item : found) walked.insert(item.file_path);
  const auto base = platform::application_support_dir();
  if (!base) return kept;
  for (const agents::GifItem& item : old) {
    if (walked.contains(item.file_path)) continue;
    struct stat st {};
    if (::stat(item.file_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!platform::is_managed_app_data_path(item.file_path, base)) continue;
    walked.insert(item.file_path);  // listed once, as walks list a file once
    kept.push_back(item);
  }
  return kept;
}

}  // namespace

Answer<std::vector<agents::GifItem>> reindex_all_folders(const CommandContext& ctx) {
  std::vector<agents::IndexedFolder> folders;
  {
    auto snapshot = ctx.state.snapshot.lock();
    folders = snapshot->indexed_folders;
  }
  if (folders.empty()) return std::unexpected(std::string("No folders to reindex"));

  auto cancel = indexing::take_cancel_flag(ctx.state, /*clear=*/true);
  auto found = agents::indexer::scan_with_progress(std::move(cancel), std::move(folders),
                                                   indexing::run_on_blocking_pool);
  if (!found) return std::unexpected(found.error());

  // The user's data is taken from the library as it is when the walk has ended.
  return change_library(ctx.state, [&](agents::GifLibrarySnapshot& library) {
    const agents::Timestamp now = agents::Timestamp::now();
    for (agents::IndexedFolder& folder : library.indexed_folders) folder.last_scan = now;

    std::unordered_map<std::string_view, const agents::GifItem*> by_path;
    by_path.reserve(library.gifs.size());
    for (const agents::GifItem& item : library.gifs)
      by_path.insert_or_assign(item.file_path, &item);
    for (agents::GifItem& fresh : *found) {
      if (const auto old = by_path.find(fresh.file_path); old != by_path.end()) {
        keep_user_data(fresh, *old->second);
      }
    }
    by_path.clear();
    for (agents::GifItem& item : kept_imports(library.gifs, *found))
      found->push_back(std::move(item));
    library.gifs = *found;
    return std::move(*found);
  });
}

}  // namespace pel::commands
