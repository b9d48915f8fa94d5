#include "commands/reindex.hpp"

#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>

#include "agents/indexer/moves.hpp"
#include "agents/indexer/preview.hpp"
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

// The fresh items that are library items moved or renamed (moves.hpp), as (place in `fresh`, id
// of the library item). The candidates are picked with the library held, which costs a look-up
// per item and a stat for the few that could have become a fresh file; the previews that tell a
// renamed file are rendered with nothing held, in the previews folder where the pass over items
// not yet indexed finds them again.
std::vector<std::pair<std::size_t, agents::Uuid>> recognise_moves(
    AppState& state, const std::vector<agents::GifItem>& fresh,
    const agents::indexer::WalkReport& report) {
  namespace indexer = agents::indexer;
  std::vector<std::size_t> unknown;  // places in `fresh` of the paths the library does not hold
  std::vector<agents::GifItem> gone;
  {
    auto snapshot = state.snapshot.lock();
    std::unordered_set<std::string_view> held;
    held.reserve(snapshot->gifs.size());
    for (const agents::GifItem& item : snapshot->gifs) held.insert(item.file_path);
    std::unordered_set<std::string_view> walked;
    walked.reserve(fresh.size());
    std::vector<indexer::FoundFile> found;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      walked.insert(fresh[i].file_path);
      if (held.contains(fresh[i].file_path)) continue;
      unknown.push_back(i);
      found.push_back({fresh[i].file_path, fresh[i].file_name, fresh[i].file_size});
    }
    for (const std::size_t i :
         indexer::gone_candidates(snapshot->gifs, found, [&](const agents::GifItem& item) {
           return walked.contains(item.file_path) || report.unseen(item.file_path);
         })) {
      gone.push_back(snapshot->gifs[i]);
    }
  }
  if (gone.empty()) return {};

  std::vector<indexer::FoundFile> found;
  found.reserve(unknown.size());
  for (const std::size_t i : unknown) {
    found.push_back({fresh[i].file_path, fresh[i].file_name, fresh[i].file_size});
  }
  std::vector<const agents::GifItem*> gone_items;
  for (const agents::GifItem& item : gone) gone_items.push_back(&item);
  const auto previews = indexing::prepare_previews_folder();
  const std::string previews_dir = previews ? *previews : std::string();
  const auto matches = indexer::match_moves(
      gone_items, found,
      [&](std::size_t g) { return indexer::kept_content_digest(gone[g], previews_dir); },
      [&](std::size_t f) -> std::optional<std::string> {
        if (previews_dir.empty()) return std::nullopt;
        const auto preview = indexer::generate_preview(fresh[unknown[f]].file_path, previews_dir);
        return preview ? indexer::preview_digest(*preview) : std::nullopt;
      });
  std::vector<std::pair<std::size_t, agents::Uuid>> moves;
  moves.reserve(matches.size());
  for (const indexer::MoveMatch& match : matches) {
    moves.emplace_back(unknown[match.found], gone[match.gone].id);
  }
  return moves;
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
  agents::indexer::WalkReport report;
  auto found = agents::indexer::scan_with_progress(std::move(cancel), folders,
                                                   indexing::run_on_blocking_pool, &report);
  if (!found) return std::unexpected(found.error());
  // A folder moved away while it was walked was listed under paths that lead nowhere now; its
  // items stay as they were instead.
  if (!report.unread.empty()) {
    std::erase_if(*found,
                  [&](const agents::GifItem& item) { return report.unseen(item.file_path); });
  }
  const auto moves = recognise_moves(ctx.state, *found, report);

  // The user's data is taken from the library as it is when the walk has ended.
  bool errors_changed = false;
  return change_library(
      ctx.state,
      [&](agents::GifLibrarySnapshot& library) {
        const agents::Timestamp now = agents::Timestamp::now();
        // A folder that could not be read was not scanned.
        std::unordered_set<agents::Uuid> unread;
        for (std::size_t i = 0; i < folders.size(); ++i) {
          if (report.folder_errors[i]) unread.insert(folders[i].id);
        }
        for (agents::IndexedFolder& folder : library.indexed_folders) {
          if (!unread.contains(folder.id)) folder.last_scan = now;
        }
        errors_changed = indexing::apply_folder_errors(library.indexed_folders, folders, report);

        std::unordered_map<std::string_view, const agents::GifItem*> by_path;
        by_path.reserve(library.gifs.size());
        for (const agents::GifItem& item : library.gifs)
          by_path.insert_or_assign(item.file_path, &item);
        std::unordered_set<agents::Uuid> kept_ids;
        std::unordered_set<std::string_view> walked;
        walked.reserve(found->size());
        for (agents::GifItem& fresh : *found) {
          walked.insert(fresh.file_path);
          if (const auto old = by_path.find(fresh.file_path); old != by_path.end()) {
            keep_user_data(fresh, *old->second);
            kept_ids.insert(fresh.id);
          }
        }
        if (!moves.empty()) {
          std::unordered_map<agents::Uuid, const agents::GifItem*> by_id;
          for (const agents::GifItem& item : library.gifs) by_id.try_emplace(item.id, &item);
          for (const auto& [place, id] : moves) {
            agents::GifItem& fresh = (*found)[place];
            const auto old = by_id.find(id);
            // The library may have changed while the previews were compared.
            if (old == by_id.end() || by_path.contains(fresh.file_path) ||
                walked.contains(old->second->file_path) || !kept_ids.insert(id).second) {
              continue;
            }
            keep_user_data(fresh, *old->second);
          }
        }
        // The items of folders that could not be read stay as they are, each path once.
        std::vector<agents::GifItem> unseen;
        if (!report.unread.empty()) {
          for (const agents::GifItem& item : library.gifs) {
            if (walked.contains(item.file_path) || kept_ids.contains(item.id)) continue;
            if (!report.unseen(item.file_path)) continue;
            walked.insert(item.file_path);
            kept_ids.insert(item.id);
            unseen.push_back(item);
          }
        }
        walked.clear();  // it views the fresh items, which the inserts below may move
        found->insert(found->end(), std::make_move_iterator(unseen.begin()),
                      std::make_move_iterator(unseen.end()));
        by_path.clear();
        for (agents::GifItem& item : kept_imports(library.gifs, *found))
          found->push_back(std::move(item));
        library.gifs = *found;
        return std::move(*found);
      },
      [&](const agents::GifLibrarySnapshot&) {
        if (errors_changed) {
          (void)ctx.shell.emit(indexing::kFolderErrorsEvent,
                               std::string(indexing::kFolderErrorsPayload));
        }
      });
}

}  // namespace pel::commands
