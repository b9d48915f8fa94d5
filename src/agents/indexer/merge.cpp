/*
 * Joins one scan's files with the items already held and answers both the new item list and the
 * change sets describing it. A first pass over the pairs copies known items or builds new ones; a
 * second, over the existing items, splits those not scanned into removal candidates and unseen
 * ones. The candidates and the new items then go to match_moves, and each match overwrites the new
 * item in its place. Preview paths are applied last, by file path, so moved items must already
 * carry their new path by then.
 */
#include "agents/indexer/merge.hpp"

#include <unordered_map>
#include <unordered_set>

#include "agents/indexer/moves.hpp"
#include "agents/indexer/preview.hpp"
#include "agents/indexer/transparency.hpp"
#include "platform/log.hpp"

namespace pel::agents::indexer {
namespace {

// Keys are views, not copies: the strings behind them must neither change nor be destroyed while a
// table is in use. Here they belong to the caller's spans or to a vector that is filled
// beforehand.
template <typename V>
using ByText = std::unordered_map<std::string_view, V, PathHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string_view, PathHash, std::equal_to<>>;

}  // namespace

std::vector<ScanPair> pair_with_previews(std::vector<ScannedGif> scanned,
                                         const std::string& previews_dir, PreviewLog log) {
  std::vector<ScanPair> pairs;
  pairs.reserve(scanned.size());
  for (ScannedGif& file : scanned) {
    auto preview = generate_preview(file.path, previews_dir);
    if (log == PreviewLog::kPerFile) {
      platform::log_line(preview
                             ? "[IndexerAgent sync_index_with_progress] Generated preview for " +
                                   file.file_name + ": " + *preview
                             : "[IndexerAgent sync_index_with_progress] Failed to generate "
                               "preview for " +
                                   file.file_name + ": " + preview.error());
    }
    // The moves come last because the log line above still reads the file name and the preview
    // path. A failed preview keeps its file in the result, with no path.
    pairs.push_back({std::move(file), preview ? std::optional(std::move(*preview)) : std::nullopt});
  }
  return pairs;
}

IndexSyncResult merge_with_previews(std::span<const GifItem> existing,
                                    std::span<const ScanPair> pairs,
                                    const TransparencyTest& transparency, const WalkReport* report,
                                    const std::string& previews_dir) {
  IndexSyncResult result;
  std::vector<GifItem>& items = result.items;
  GifIndexChangeSet& changes = result.changes;
  items.reserve(pairs.size());

  // The last of several items with one path is the one a scan of that path matches.
  ByText<std::size_t> existing_by_path;
  existing_by_path.reserve(existing.size());
  for (std::size_t i = 0; i < existing.size(); ++i) {
    existing_by_path.insert_or_assign(existing[i].file_path, i);
  }
  TextSet scanned_paths;
  scanned_paths.reserve(pairs.size());
  for (const ScanPair& pair : pairs) scanned_paths.insert(pair.scanned.path);

  // The new items' places in `items`, with the preview their pair brought.
  std::vector<std::pair<std::size_t, const std::optional<std::string>*>> new_places;
  for (const ScanPair& pair : pairs) {
    const ScannedGif& s = pair.scanned;
    if (const auto known = existing_by_path.find(s.path); known != existing_by_path.end()) {
      const GifItem& e = existing[known->second];
      GifItem copy = e;
      // Only a different name or size counts as a change. A new file type or freshly filled
      // metadata goes into the item, but does not by itself put it in `updated`.
      const bool changed = e.file_name != s.file_name || e.file_size != s.file_size;
      copy.file_name = s.file_name;
      copy.file_size = s.file_size;
      copy.file_type = s.file_type;
      // Metadata the library already holds is kept; a scan only fills what is missing.
      if (!copy.width || !copy.height) {
        // The four values are taken together once either dimension is missing, so a held frame
        // count or duration is replaced too.
        copy.width = s.width;
        copy.height = s.height;
        copy.frame_count = s.frame_count;
        copy.duration_ms = s.duration_ms;
      }
      if (copy.title.empty()) copy.title = s.file_name;
      // Copied after the title and metadata are filled in, so the reported item has them as well.
      if (changed) changes.updated.push_back(copy);
      items.push_back(std::move(copy));
      continue;
    }
    GifItem item = GifItem::with_metadata(s.path, s.file_name, s.file_size, s.file_name, s.width,
                                          s.height, s.frame_count, s.duration_ms);
    // An empty callback falls back to detect_transparency. Known files never reach this line and
    // keep the value they hold.
    item.has_transparency = transparency ? transparency(s.path) : detect_transparency(s.path);
    item.file_type = s.file_type;
    changes.added.push_back(item);
    new_places.emplace_back(items.size(), &pair.preview_path);
    items.push_back(std::move(item));
  }

  // Items of folders the walk could not read stay as they are: their files were not seen, not
  // found gone. Each path once, as the item a scan of it would match.
  std::vector<const GifItem*> removed_candidates;
  std::vector<const GifItem*> unseen;
  for (std::size_t i = 0; i < existing.size(); ++i) {
    const GifItem& e = existing[i];
    if (scanned_paths.contains(e.file_path)) continue;
    if (report != nullptr && report->unseen(e.file_path)) {
      // For several unseen items with one path only the last is kept, as the map holds its index.
      // Removal candidates are not thinned out this way: each duplicate is one of its own.
      if (existing_by_path.at(e.file_path) == i) unseen.push_back(&e);
    } else {
      removed_candidates.push_back(&e);
    }
  }

  // Entry f here is entry f of new_places, which lets the digest callback and the matches use one
  // index for both. The entries view strings inside `items`, so `items` must not grow or change
  // until match_moves has returned.
  std::vector<FoundFile> found;
  found.reserve(new_places.size());
  for (const auto& [place, preview] : new_places) {
    const GifItem& item = items[place];
    found.push_back({item.file_path, item.file_name, item.file_size});
  }
  const auto matches = match_moves(
      removed_candidates, found,
      [&](std::size_t g) { return kept_content_digest(*removed_candidates[g], previews_dir); },
      [&](std::size_t f) -> std::optional<std::string> {
        const auto* preview = new_places[f].second;
        return preview->has_value() ? preview_digest(**preview) : std::nullopt;
      });
  std::vector<bool> moved_away(removed_candidates.size(), false);
  TextSet move_targets;
  std::vector<std::string> target_paths;
  target_paths.reserve(matches.size());
  for (const MoveMatch& match : matches) {
    const GifItem* r = removed_candidates[match.gone];
    moved_away[match.gone] = true;
    // The moved item keeps everything of its own but where the file now lies.
    GifItem moved = *r;
    GifItem& target = items[new_places[match.found].first];
    // The new item's strings are moved out first, as the whole item is overwritten below. For a
    // file gone from "/a/x.gif" and found at "/b/x.gif", the old item's copy takes the new path,
    // and `moved` records its id with both paths.
    moved.file_path = std::move(target.file_path);
    moved.file_name = std::move(target.file_name);
    moved.file_size = target.file_size;
    moved.file_type = std::move(target.file_type);
    changes.moved.push_back({r->id, r->file_path, moved.file_path});
    changes.updated.push_back(moved);
    target = std::move(moved);
    target_paths.push_back(target.file_path);
  }
  for (std::size_t g = 0; g < removed_candidates.size(); ++g) {
    if (!moved_away[g]) changes.removed.push_back(*removed_candidates[g]);
  }
  if (!target_paths.empty()) {
    for (const std::string& path : target_paths) move_targets.insert(path);
    // A move target was listed as added in the first pass, before matching could tell that it
    // continues an existing item.
    std::erase_if(changes.added,
                  [&](const GifItem& item) { return move_targets.contains(item.file_path); });
  }
  for (const GifItem* e : unseen) items.push_back(*e);

  // The last pair of a path decides its preview, also when it brought none.
  ByText<const std::optional<std::string>*> preview_of;
  preview_of.reserve(pairs.size());
  for (const ScanPair& pair : pairs) {
    preview_of.insert_or_assign(pair.scanned.path, &pair.preview_path);
  }
  for (GifItem& item : items) {
    const auto found = preview_of.find(item.file_path);
    // Without a preview from the scan an item keeps the path it had; items of unread folders have
    // no entry here and keep theirs too.
    if (found != preview_of.end() && found->second->has_value()) {
      item.preview_path = **found->second;
    }
  }
  return result;
}

}  // namespace pel::agents::indexer
