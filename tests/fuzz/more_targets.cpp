#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "agents/models/exchange.hpp"
#include "agents/models/snapshot.hpp"
#include "fuzz_targets.hpp"
#include "json/reader.hpp"

namespace pel::fuzz {
namespace {

template <typename T>
void round_trip(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return;
  auto again = json::from_text<T>(json::to_indented(*value));
  if (!again || !(*again == *value)) std::abort();
}

// Command arguments are read straight from the text in place of the parsed value: whatever reads
// that way must be what the value reader reads from the parsed text, down to the written bytes
// (map order included); otherwise the answer is the value reader's own.
template <typename T>
void same_as_parsed_value(std::string_view text, const std::optional<nlohmann::json>& parsed) {
  auto direct = json::try_from_text_as_value<T>(text);
  if (!direct) return;
  if (!parsed) std::abort();
  auto expected = json::from_value<T>(*parsed);
  if (!expected || json::to_compact(*direct) != json::to_compact(*expected)) std::abort();
}

// The same for members of an argument object, as the dispatcher reads them.
template <typename T>
void member_same_as_parsed(const nlohmann::json& object, std::string_view key,
                           const std::optional<T>& direct) {
  auto it = object.find(key);
  if (it == object.end()) {
    if (direct) std::abort();
    return;
  }
  auto expected = json::from_value<T>(*it);
  if (!direct || !expected || json::to_compact(*direct) != json::to_compact(*expected)) {
    std::abort();
  }
}

void members_same_as_parsed(std::string_view text, const std::optional<nlohmann::json>& parsed) {
  constexpr std::string_view keys[] = {"gifs", "settings", "query", "autoplay_enabled", "b"};
  std::optional<std::vector<agents::GifItem>> gifs;
  std::optional<agents::AppSettings> settings;
  std::optional<std::string> query;
  std::optional<std::optional<bool>> autoplay;
  std::optional<std::vector<agents::IndexedFolder>> folders;
  if (!json::try_read_members(text, keys, gifs, settings, query, autoplay, folders)) return;
  if (!parsed || !parsed->is_object()) std::abort();
  member_same_as_parsed(*parsed, keys[0], gifs);
  member_same_as_parsed(*parsed, keys[1], settings);
  member_same_as_parsed(*parsed, keys[2], query);
  member_same_as_parsed(*parsed, keys[3], autoplay);
  member_same_as_parsed(*parsed, keys[4], folders);
}

}  // namespace

void more_targets(std::string_view text) {
  round_trip<agents::GifLibrarySnapshot>(text);
  round_trip<agents::ExternalGifItem>(text);
  std::optional<nlohmann::json> parsed;
  if (auto value = json::parse_value(text)) parsed = std::move(*value);
  same_as_parsed_value<agents::GifLibrarySnapshot>(text, parsed);
  same_as_parsed_value<agents::AppSettings>(text, parsed);
  same_as_parsed_value<std::vector<agents::GifItem>>(text, parsed);
  same_as_parsed_value<std::vector<agents::IndexedFolder>>(text, parsed);
  same_as_parsed_value<agents::ExternalGifItem>(text, parsed);
  same_as_parsed_value<agents::TagColors>(text, parsed);
  members_same_as_parsed(text, parsed);
}

}  // namespace pel::fuzz
