#pragma once
// Entry points of the readers. `T` needs a `read_json(pel::json::Source&, T&)` found by ADL
// (see source.hpp for how to write one).
//
//   auto snapshot = pel::json::from_text<GifLibrarySnapshot>(bytes);   // file contents
//   if (!snapshot) return std::unexpected(snapshot.error());   // "missing field `gifs` at line 3
//   column 1" auto rules = pel::json::from_value<DuplicateRules>(args["rules"]);  // "missing field
//   `x`"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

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

}  // namespace pel::json
