/*
 * Drives a TextSource over JSON text to build a whole value, to read chosen members in place, or
 * to cut an object into its members' texts. Each function calls finish last, so text after the
 * value is a failure.
 */
#include "json/reader.hpp"

namespace pel::json {

Result<nlohmann::json> parse_value(std::string_view text) {
  TextSource src(text);
  nlohmann::json value;
  if (auto st = read_json(src, value); !st) return std::unexpected(std::move(st).error());
  if (auto st = src.finish(); !st) return std::unexpected(std::move(st).error());
  return value;
}

// Reports no reason for a failure, and reads done before it may already have changed the caller's
// data.
bool try_read_members(std::string_view text, std::span<const std::string_view> keys,
                      FunctionRef<Status(std::size_t, Source&)> read) {
  TextSource src(text, {.maps_in_key_order = true});
  auto kind = src.peek();
  if (!kind || *kind != Kind::object || !src.begin_object()) return false;
  for (;;) {
    auto key = src.next_member();
    if (!key) return false;
    if (!*key) break;
    std::size_t index = 0;
    while (index < keys.size() && keys[index] != **key) ++index;
    // Either branch must consume the member's value, or the next next_member call would start in
    // the wrong place.
    if (!(index < keys.size() ? read(index, src) : src.skip())) return false;
  }
  return src.finish().has_value();
}

Result<std::vector<MemberText>> object_member_texts(std::string_view text) {
  TextSource src(text, {.depth_limit = static_cast<std::size_t>(-1)});
  std::vector<MemberText> members;
  if (auto st = src.begin_object(); !st) return std::unexpected(std::move(st).error());
  for (;;) {
    auto key = src.next_member();
    if (!key) return std::unexpected(std::move(key).error());
    if (!*key) break;
    MemberText member{std::string(**key), {}};
    if (auto kind = src.peek(); !kind) return std::unexpected(std::move(kind).error());
    // Taken after peek so that it marks the value itself: in {"a": [1, 2]} it is 6, and the slice
    // is "[1, 2]".
    const std::size_t start = src.offset();
    if (auto st = src.skip(); !st) return std::unexpected(std::move(st).error());
    // A view into the caller's text, which must outlive the returned members.
    member.value = text.substr(start, src.offset() - start);
    members.push_back(std::move(member));
  }
  if (auto st = src.finish(); !st) return std::unexpected(std::move(st).error());
  return members;
}

}  // namespace pel::json
