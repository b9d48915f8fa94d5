/*
 * Pairs vanished items with newly found files in two rounds, and supplies the digests and the
 * candidate filter around that. The first round groups by lower-cased name and size; what it
 * leaves over is grouped by folder and size and then split by content digest. A group gives a
 * match only when it has one entry on each side, so ambiguous entries stay unpaired.
 * gone_candidates builds the same two kinds of key to pick items worth a file system check.
 */
#include "agents/indexer/moves.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "agents/indexer/md5.hpp"
#include "agents/indexer/preview.hpp"
#include "agents/models/text.hpp"
#include "base/file.hpp"

namespace pel::agents::indexer {
namespace {

// Previews are full-size RGBA PNGs; one larger than this is no preview the program wrote.
constexpr std::uint64_t kMaxPreviewBytes = std::uint64_t{1} << 28;  // in bytes

// "/a/b.gif" gives "/a"; a bare "b.gif" gives an empty text.
std::string_view parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// A folder and a size, as one text.
std::string place_key(std::string_view path, std::int64_t size) {
  // The zero byte cannot occur in a path, so folder and size cannot run into each other, and the
  // key cannot equal a move key when both kinds share a set.
  std::string key(parent_of(path));
  key.push_back('\0');
  key.append(std::to_string(size));
  return key;
}

// Where a rule pairs its candidates: the gone items and the found files that share one key.
struct Side {
  std::vector<std::size_t> gone, found;
};

}  // namespace

std::string move_key(std::string_view file_name, std::int64_t file_size) {
  std::string key;
  // 21 is the "|" plus the longest 64-bit number, 19 digits and a minus sign.
  key.reserve(file_name.size() + 21);
  text::append_lower(key, file_name);
  key.push_back('|');
  key.append(std::to_string(file_size));
  return key;
}

std::vector<MoveMatch> match_moves(std::span<const GifItem* const> gone,
                                   std::span<const FoundFile> found,
                                   const ContentDigest& gone_digest,
                                   const ContentDigest& found_digest) {
  if (gone.empty() || found.empty()) return {};
  std::vector<std::optional<std::size_t>> found_of(gone.size());
  std::vector<bool> taken(found.size(), false);

  std::unordered_map<std::string, Side> by_key;
  for (std::size_t f = 0; f < found.size(); ++f) {
    by_key[move_key(found[f].file_name, found[f].file_size)].found.push_back(f);
  }
  for (std::size_t g = 0; g < gone.size(); ++g) {
    // Looked up, not inserted: an item whose key no found file shares needs no group.
    const auto side = by_key.find(move_key(gone[g]->file_name, gone[g]->file_size));
    if (side != by_key.end()) side->second.gone.push_back(g);
  }
  for (const auto& [key, side] : by_key) {
    // Two gone copies of "a.gif" with 100 bytes and one such found file are not paired here; all
    // three go on to the second round. An entry sits in one group only, so the map's order does
    // not affect the result.
    if (side.gone.size() == 1 && side.found.size() == 1) {
      found_of[side.gone[0]] = side.found[0];
      taken[side.found[0]] = true;
    }
  }

  // What is left, by folder and size; only the groups with both sides are digested.
  std::unordered_map<std::string, Side> in_place;
  for (std::size_t f = 0; f < found.size(); ++f) {
    if (!taken[f]) in_place[place_key(found[f].path, found[f].file_size)].found.push_back(f);
  }
  for (std::size_t g = 0; g < gone.size(); ++g) {
    if (found_of[g]) continue;
    const auto side = in_place.find(place_key(gone[g]->file_path, gone[g]->file_size));
    if (side != in_place.end()) side->second.gone.push_back(g);
  }
  for (const auto& [where, side] : in_place) {
    if (side.gone.empty() || side.found.empty()) continue;
    std::map<std::string, Side> by_digest;
    for (const std::size_t g : side.gone) {
      if (auto digest = gone_digest(g)) by_digest[std::move(*digest)].gone.push_back(g);
    }
    // Without a digest on the gone side nothing can match, so the found files' digests are not
    // asked for.
    if (by_digest.empty()) continue;
    for (const std::size_t f : side.found) {
      if (auto digest = found_digest(f)) {
        const auto same = by_digest.find(*digest);
        if (same != by_digest.end()) same->second.found.push_back(f);
      }
    }
    for (const auto& [digest, pair] : by_digest) {
      // Several entries with one digest are the same picture and cannot be told apart, so they
      // stay unpaired.
      if (pair.gone.size() == 1 && pair.found.size() == 1) found_of[pair.gone[0]] = pair.found[0];
    }
  }

  std::vector<MoveMatch> matches;
  // Walking the gone items by index gives a stable order, whatever order the hash maps had.
  for (std::size_t g = 0; g < gone.size(); ++g) {
    if (found_of[g]) matches.push_back({g, *found_of[g]});
  }
  return matches;
}

std::optional<std::string> preview_digest(const std::string& preview_path) {
  auto bytes = base::read_file(preview_path, {.max_bytes = kMaxPreviewBytes});
  // An empty file counts as no digest; otherwise all empty previews would share one and look like
  // equal content.
  if (!bytes || bytes->empty()) return std::nullopt;
  return md5_hex(*bytes);
}

std::optional<std::string> kept_content_digest(const GifItem& item,
                                               const std::string& previews_dir) {
  // Tries the item's own preview path, then the current name for its file path, then the legacy
  // name. The first that can be read decides, and an unreadable one just passes on to the next.
  if (item.preview_path) {
    if (auto digest = preview_digest(*item.preview_path)) return digest;
  }
  if (previews_dir.empty()) return std::nullopt;
  if (auto digest = preview_digest(join_path(previews_dir, preview_file_name(item.file_path)))) {
    return digest;
  }
  return preview_digest(join_path(previews_dir, legacy_preview_file_name(item.file_path)));
}

bool file_is_gone(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a link with a missing target still counts as present. Other
  // errors, such as a denied permission, do not prove the file gone and answer false.
  return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::vector<std::size_t> gone_candidates(std::span<const GifItem> items,
                                         std::span<const FoundFile> found,
                                         const std::function<bool(const GifItem&)>& skip) {
  std::vector<std::size_t> gone;
  if (found.empty()) return gone;
  std::unordered_set<std::string> keys;
  for (const FoundFile& file : found) {
    keys.insert(move_key(file.file_name, file.file_size));
    keys.insert(place_key(file.path, file.file_size));
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const GifItem& item = items[i];
    if (skip && skip(item)) continue;
    // The key test comes before the file check, so items that could not match cost no system call.
    if (!keys.contains(move_key(item.file_name, item.file_size)) &&
        !keys.contains(place_key(item.file_path, item.file_size))) {
      continue;
    }
    if (file_is_gone(item.file_path)) gone.push_back(i);
  }
  return gone;
}

}  // namespace pel::agents::indexer
