#pragma once
// Entry points of the readers. `T` needs a `read_json(pel::json::Source&, T&)` found by ADL
// (see source.hpp for how to write one).
//
//   auto snapshot = pel::json::from_text<GifLibrarySnapshot>(bytes);   // file contents
//   if (!snapshot) return std::unexpected(snapshot.error());   // "missing field `gifs` at line 3
//   column 1" auto rules = pel::json::from_value<DuplicateRules>(args["rules"]);  // "missing field
//   `x`"

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/source.hpp"
#include "json/text_source.hpp"
#include "json/value_source.hpp"

namespace pel::json {

// Exactly one JSON value, followed only by white space.
template <typename T>
Result<T> from_text(std::string_view text) {
  TextSource src(text);
  T value{};
  if (auto st = read_json(src, value); !st) return std::unexpected(std::move(st).error());
  if (auto st = src.finish(); !st) return std::unexpected(std::move(st).error());
  return value;
}

template <typename T>
Result<T> from_value(const nlohmann::json& value) {
  ValueSource src(value);
  T out{};
  if (auto st = read_json(src, out); !st) return std::unexpected(std::move(st).error());
  return out;
}

// Parses JSON text into a value with the text reader's rules (depth limit, UTF-8, positions in
// messages); a repeated key keeps its later member.
Result<nlohmann::json> parse_value(std::string_view text);

// Text read in place of its parsed value (command arguments).
//
// `from_value<T>(*parse_value(text))` visits an object's members in the byte order of their keys,
// keeps the later of repeated keys and builds a tree first, at a fraction of the text reader's
// speed. Reading the text in its own order gives the same value whenever the reading succeeds:
// the record readers assign each field on its own and fail on a repeated field, a one-key
// object read as a variant fails on a second key, and maps insert in key order
// (insert_maps_in_key_order). Only a reading that fails can depend on the order (which fault
// comes first, a repeated key whose earlier value is faulty), so a failure is answered by the
// value reader on the parsed text, with its own words.

// The value read straight from the text; nullopt when the text does not read, in which case
// only the value reader knows the answer.
template <typename T>
std::optional<T> try_from_text_as_value(std::string_view text) {
  TextSource src(text, {.maps_in_key_order = true});
  std::optional<T> value(std::in_place);
  if (!read_json(src, *value) || !src.finish()) return std::nullopt;
  return value;
}

// Exactly `from_value<T>` on `parse_value(text)` (a parse failure is its message), at the text
// reader's speed when the text reads.
template <typename T>
Result<T> from_text_as_value(std::string_view text) {
  if (auto value = try_from_text_as_value<T>(text)) return std::move(*value);
  auto parsed = parse_value(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return from_value<T>(*parsed);
}

// Reads the members `keys` of the object `text` straight from the text, with `read(i, src)` for
// a member named keys[i] (called again for a repeated key, whose later value must win); other
// members are skipped. Answers true when the text is one object and every read succeeded.
bool try_read_members(std::string_view text, std::span<const std::string_view> keys,
                      FunctionRef<Status(std::size_t, Source&)> read);

// The same for typed members: `out[i]` holds the value of member keys[i], or nothing when the
// object has no such member. On false the outputs are unspecified, and the caller reads the
// parsed value (parse_value, then from_value per member) for the exact answer.
template <typename... T>
bool try_read_members(std::string_view text, std::span<const std::string_view> keys,
                      std::optional<T>&... out) {
  if (keys.size() != sizeof...(T)) return false;
  (out.reset(), ...);
  return try_read_members(text, keys, [&](std::size_t index, Source& src) -> Status {
    Status st;
    std::size_t i = 0;
    ((i++ == index ? (void)(st = read_json(src, out.emplace())) : void()), ...);
    return st;
  });
}

// The top-level members of the object `text`, each with the text of its value; a repeated key
// appears each time. Nesting is not limited (the values' readers apply their own limits), and
// the walk does not recurse, so any depth is safe.
struct MemberText {
  std::string key;
  std::string_view value;
};
Result<std::vector<MemberText>> object_member_texts(std::string_view text);

}  // namespace pel::json
