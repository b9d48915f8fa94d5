/*
 * Copies items to the clipboard and then records the raised usage counts in the library. The
 * clipboard agent runs first, and a failure there returns before any count changes. Both commands
 * answer the items with their new counts, whether or not the library still holds them.
 */
#include "commands/clipboard.hpp"

#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "commands/library_change.hpp"

namespace pel::commands {

namespace {

// One more copy; a count already at the top of its range stays there instead of wrapping.
std::int32_t counted(std::int32_t usage_count) {
  // The test comes before the addition because overflowing a signed integer is undefined
  // behaviour.
  return usage_count == std::numeric_limits<std::int32_t>::max() ? usage_count : usage_count + 1;
}

}  // namespace

Answer<agents::GifItem> copy_to_clipboard(const CommandContext& ctx, agents::GifItem item) {
  // Held until the function returns, so it also covers the library change; agents come first in
  // the lock order.
  auto clipboard = ctx.state.clipboard.lock();
  if (auto copied = clipboard->copy_to_clipboard(item); !copied)
    return std::unexpected(copied.error().text());
  item.usage_count = counted(item.usage_count);

  return change_library(ctx.state, [&](agents::GifLibrarySnapshot& library) {
    for (auto& stored : library.gifs) {
      if (stored.id == item.id) {
        stored.usage_count = item.usage_count;
        break;
      }
    }
    return std::move(item);
  });
}

Answer<std::vector<agents::GifItem>> copy_multiple_to_clipboard(
    const CommandContext& ctx, std::vector<agents::GifItem> items) {
  if (items.empty()) return std::vector<agents::GifItem>{};
  auto clipboard = ctx.state.clipboard.lock();
  auto copied_ids = clipboard->copy_multiple_to_clipboard(items);
  if (!copied_ids) return std::unexpected(copied_ids.error().text());
  const std::unordered_set<std::string> copied(copied_ids->begin(), copied_ids->end());

  return change_library(ctx.state, [&](agents::GifLibrarySnapshot& library) {
    // The first stored item of each id, found once instead of once per copied item.
    std::unordered_map<agents::Uuid, agents::GifItem*> stored_by_id;
    stored_by_id.reserve(library.gifs.size());
    // try_emplace keeps the first entry when an id repeats. The pointers stay valid because
    // nothing is added to or removed from library.gifs while they are in use.
    for (auto& stored : library.gifs) stored_by_id.try_emplace(stored.id, &stored);

    std::vector<agents::GifItem> answer;
    answer.reserve(copied_ids->size());
    for (auto& item : items) {
      // Items the agent did not report as copied keep their counts and are left out; the answer
      // follows the order of the request, not of copied_ids.
      if (!copied.contains(item.id.to_string())) continue;
      item.usage_count = counted(item.usage_count);
      // The stored count is replaced by the request's count plus one: an item sent with 4 is
      // stored as 5. This must precede the move below, which empties the item.
      if (auto it = stored_by_id.find(item.id); it != stored_by_id.end())
        it->second->usage_count = item.usage_count;
      answer.push_back(std::move(item));
    }
    return answer;
  });
}

}  // namespace pel::commands
