#pragma once
// A re-scan merged with the library the page holds: known files keep their items (and the
// user's data on them), new files become indexed items, files that vanished are reported, a file
// that moved or was renamed keeps the identity of the item it was (moves.hpp), and the items of
// folders the walk could not read stay as they are. Nothing is stored; the caller answers the
// result.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/indexer/moves.hpp"
#include "agents/indexer/walk.hpp"
#include "agents/models/exchange.hpp"
#include "agents/models/gif_item.hpp"

namespace pel::agents::indexer {

// One scanned file with the preview rendered for it (none when rendering failed).
struct ScanPair {
  ScannedGif scanned;
  std::optional<std::string> preview_path;
};

// Which lines the preview pairing writes: none (sync_index) or one per file
// (sync_index_with_progress).
enum class PreviewLog { kSilent, kPerFile };

// Renders (or reuses) a preview in `previews_dir` for each scanned file, in order.
std::vector<ScanPair> pair_with_previews(std::vector<ScannedGif> scanned,
                                         const std::string& previews_dir, PreviewLog log);

// Transparency of a new file's first frame; none when it cannot be told.
using TransparencyTest = std::function<std::optional<bool>(const std::string& path)>;

// Linear in the number of items and scanned files (hash maps by path and by move key), apart
// from the transparency test of each new file. Never fails.
//   items:   one per scan pair, in walk order (moved items in the place of their new file), then
//            the items of unread folders (`report`) in the existing order;
//   added:   new items in walk order, without move targets;
//   removed: existing items neither scanned nor moved, in the existing order;
//   moved:   one per detected move, in the order of the removed candidates;
//   updated: changed known items in walk order, then the moved items.
// The copies in added and updated are taken before the scan's preview paths are applied.
// `previews_dir` is where a gone item's preview is looked for when its preview path is absent.
IndexSyncResult merge_with_previews(std::span<const GifItem> existing,
                                    std::span<const ScanPair> pairs,
                                    const TransparencyTest& transparency = {},
                                    const WalkReport* report = nullptr,
                                    const std::string& previews_dir = {});

}  // namespace pel::agents::indexer
