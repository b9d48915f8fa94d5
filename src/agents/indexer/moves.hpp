#pragma once
// Recognising library items whose file moved or was renamed, so that they keep their identity
// (id, tags, usage count, sticker mark) at the new path instead of coming back as new items. Two
// rules, each taken only when it pairs exactly one gone item with exactly one found file:
//   - moved: the same move key (name in any letter case, and size), in any folder;
//   - renamed in place: the same folder and size, and the same content. The library keeps no
//     digest of a file, but it keeps the preview it rendered of it; a preview rendered now from
//     the found file is the same image exactly when the first frame is, so their digests stand
//     for the content. Only items and files that share a folder and size are looked at, so the
//     few previews compared are those of real candidates.
// Everything else stays as it was: a gone item stays gone, a found file stays new.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/models/gif_item.hpp"

namespace pel::agents::indexer {

// The key that recognises a moved file: its lower-cased name (full Unicode case mapping), "|",
// and its size in bytes. "Clip.GIF" of 2048 bytes: "clip.gif|2048".
std::string move_key(std::string_view file_name, std::int64_t file_size);

// A supported file a walk found at a path the library does not hold.
struct FoundFile {
  std::string_view path;
  std::string_view file_name;
  std::int64_t file_size = 0;  // in bytes
};

// The digest of what is known of the content of entry `index`; none when nothing is.
using ContentDigest = std::function<std::optional<std::string>(std::size_t index)>;

struct MoveMatch {
  std::size_t gone;   // index into the gone items
  std::size_t found;  // index into the found files
};

// The gone items (their file is not where they say) paired with the found files they became, in
// the order of the gone items. Digests are asked only for renamed-in-place candidates, once each.
std::vector<MoveMatch> match_moves(std::span<const GifItem* const> gone,
                                   std::span<const FoundFile> found,
                                   const ContentDigest& gone_digest,
                                   const ContentDigest& found_digest);

// The digest of a preview image file; none when it cannot be read.
std::optional<std::string> preview_digest(const std::string& preview_path);

// The digest of a gone item's content as the library kept it: its preview, at its preview path
// or under the name rendered for its path in `previews_dir`.
std::optional<std::string> kept_content_digest(const GifItem& item,
                                               const std::string& previews_dir);

// Whether the file at `path` is gone: nothing is there, or a component is no folder.
bool file_is_gone(const std::string& path);

// The places in `items` of those that could have become one of `found` (a move key, or a folder
// and a size, in common) and whose file is gone, in item order; `skip` leaves items out before
// anything is looked up. Only such items are stat'ed.
std::vector<std::size_t> gone_candidates(std::span<const GifItem> items,
                                         std::span<const FoundFile> found,
                                         const std::function<bool(const GifItem&)>& skip);

}  // namespace pel::agents::indexer
