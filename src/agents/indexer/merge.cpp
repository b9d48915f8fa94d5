#include "agents/indexer/merge.hpp"

#include <unordered_map>
#include <unordered_set>

#include "agents/indexer/preview.hpp"
#include "agents/indexer/transparency.hpp"
#include "agents/models/text.hpp"
#include "platform/log.hpp"

namespace pel::agents::indexer {
namespace {

template <typename V>
using ByText = std::unordered_map<std::string_view, V, PathHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string_view, PathHash, std::equal_to<>>;

// The new items that share one move key: their places in `items`, in scan order, and how many
// of them no move has taken yet. A key whose count starts at two or more never yields a move, so
// each key is searched for its one free place at most once: move detection stays linear.
struct MoveCandidates {
  std::vector<std::size_t> positions;
  std::size_t unused = 0;
};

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
    pairs.push_back({std::move(file), preview ? std::optional(std::move(*preview)) : std::nullopt});
  }
  return pairs;
}

std::string move_key(std::string_view file_name, std::int64_t file_size) {
  std::string key;
  key.reserve(file_name.size() + 21);
  text::append_lower(key, file_name);
  key.push_back('|');
  key.append(std::to_string(file_size));
  return key;
}

IndexSyncResult merge_with_previews(std::span<const GifItem> existing,
                                    std::span<const ScanPair> pairs,
                                    const TransparencyTest& transparency) {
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

  std::unordered_map<std::string, MoveCandidates> new_by_key;
  for (const ScanPair& pair : pairs) {
    const ScannedGif& s = pair.scanned;
    if (const auto known = existing_by_path.find(s.path); known != existing_by_path.end()) {
      const GifItem& e = existing[known->second];
      GifItem copy = e;
      const bool changed = e.file_name != s.file_name || e.file_size != s.file_size;
      copy.file_name = s.file_name;
      copy.file_size = s.file_size;
      copy.file_type = s.file_type;
      // Metadata the library already holds is kept; a scan only fills what is missing.
      if (!copy.width || !copy.height) {
        copy.width = s.width;
        copy.height = s.height;
        copy.frame_count = s.frame_count;
        copy.duration_ms = s.duration_ms;
      }
      if (copy.title.empty()) copy.title = s.file_name;
      if (changed) changes.updated.push_back(copy);
      items.push_back(std::move(copy));
      continue;
    }
    GifItem item = GifItem::with_metadata(s.path, s.file_name, s.file_size, s.file_name, s.width,
                                          s.height, s.frame_count, s.duration_ms);
    item.has_transparency = transparency ? transparency(s.path) : detect_transparency(s.path);
    item.file_type = s.file_type;
    changes.added.push_back(item);
    MoveCandidates& candidates = new_by_key[move_key(s.file_name, s.file_size)];
    candidates.positions.push_back(items.size());
    ++candidates.unused;
    items.push_back(std::move(item));
  }

  std::vector<const GifItem*> removed_candidates;
  for (const GifItem& e : existing) {
    if (!scanned_paths.contains(e.file_path)) removed_candidates.push_back(&e);
  }

  if (!removed_candidates.empty() && !changes.added.empty()) {
    std::vector<bool> used(items.size(), false);
    TextSet move_targets;
    for (const GifItem* r : removed_candidates) {
      const auto found = new_by_key.find(move_key(r->file_name, r->file_size));
      if (found == new_by_key.end() || found->second.unused != 1) {
        changes.removed.push_back(*r);
        continue;
      }
      MoveCandidates& candidates = found->second;
      std::size_t p = 0;
      for (const std::size_t position : candidates.positions) {
        if (!used[position]) p = position;
      }
      used[p] = true;
      candidates.unused = 0;

      // The moved item keeps everything of its own but where the file now lies.
      GifItem moved = *r;
      GifItem& target = items[p];
      moved.file_path = std::move(target.file_path);
      moved.file_name = std::move(target.file_name);
      moved.file_size = target.file_size;
      moved.file_type = std::move(target.file_type);
      changes.moved.push_back({r->id, r->file_path, moved.file_path});
      changes.updated.push_back(moved);
      target = std::move(moved);
      move_targets.insert(target.file_path);
    }
    if (!move_targets.empty()) {
      std::erase_if(changes.added,
                    [&](const GifItem& item) { return move_targets.contains(item.file_path); });
    }
  } else {
    changes.removed.reserve(removed_candidates.size());
    for (const GifItem* r : removed_candidates) changes.removed.push_back(*r);
  }

  // The last pair of a path decides its preview, also when it brought none.
  ByText<const std::optional<std::string>*> preview_of;
  preview_of.reserve(pairs.size());
  for (const ScanPair& pair : pairs) {
    preview_of.insert_or_assign(pair.scanned.path, &pair.preview_path);
  }
  for (GifItem& item : items) {
    const auto found = preview_of.find(item.file_path);
    if (found != preview_of.end() && found->second->has_value()) {
      item.preview_path = **found->second;
    }
  }
  return result;
}

}  // namespace pel::agents::indexer
