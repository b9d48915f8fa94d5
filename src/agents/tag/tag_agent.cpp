/*
 * Turns raw tags into keys and builds two lists from them: completions ranked by use, and a tag
 * list without repeats. Both go through tag_key, so spellings that differ only in case or outer
 * white space count as one tag. Nothing is kept between calls.
 */
#include "agents/tag/tag_agent.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "agents/models/text.hpp"

namespace pel::agents {
namespace {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

}  // namespace

std::string tag_key(std::string_view tag) { return text::to_lower(text::trim(tag)); }

std::vector<std::string> TagAgent::get_suggestions(std::span<const GifItem> items,
                                                   std::string_view prefix) const {
  // Libraries repeat a few hundred tags many times: each distinct spelling is keyed once, then
  // only its counter is bumped.
  std::vector<std::string> keys;
  // Runs parallel to `keys`: a slot number indexes both, and both tables map to slots.
  std::vector<std::int64_t> counts;
  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> slot_by_key;
  // The views point into the tags of `items`, which must stay unchanged during the call.
  std::unordered_map<std::string_view, std::uint32_t, StringHash, std::equal_to<>> slot_by_spelling;
  for (const GifItem& item : items) {
    for (const std::string& tag : item.tags) {
      // With "Cat", " cat" and "Cat", two spellings are keyed, both lead to slot 0, and its count
      // ends at 3.
      auto spelling = slot_by_spelling.find(std::string_view(tag));
      if (spelling == slot_by_spelling.end()) {
        std::string key = tag_key(tag);
        // The table copies the key, so it can still be moved into `keys` below.
        auto [it, added] = slot_by_key.try_emplace(key, static_cast<std::uint32_t>(keys.size()));
        if (added) {
          keys.push_back(std::move(key));
          counts.push_back(0);
        }
        spelling = slot_by_spelling.emplace(std::string_view(tag), it->second).first;
      }
      ++counts[spelling->second];
    }
  }

  const std::string lowered_prefix = text::to_lower(prefix);
  std::vector<std::uint32_t> kept;
  for (std::uint32_t s = 0; s < keys.size(); ++s) {
    // An empty prefix keeps every key.
    if (keys[s].starts_with(lowered_prefix)) kept.push_back(s);
  }
  // Sorts slot numbers rather than strings, so `keys` and `counts` stay aligned while they are
  // compared.
  std::sort(kept.begin(), kept.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (counts[a] != counts[b]) return counts[a] > counts[b];
    return text::compare_code_points(keys[a], keys[b]) < 0;
  });
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (const auto s : kept) out.push_back(std::move(keys[s]));
  return out;
}

std::vector<std::string> TagAgent::normalize(std::span<const std::string> tags) const {
  std::vector<std::string> out;
  std::unordered_set<std::string, StringHash, std::equal_to<>> seen;
  for (const std::string& tag : tags) {
    std::string key = tag_key(tag);
    // insert takes a copy, which leaves `key` whole for the move below. {" Cat ", "cat", " ",
    // "Dog"} gives {"cat", "dog"}.
    if (key.empty() || !seen.insert(key).second) continue;
    out.push_back(std::move(key));
  }
  return out;
}

}  // namespace pel::agents
