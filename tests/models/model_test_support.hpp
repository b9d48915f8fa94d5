#pragma once
// Reads one text through both readers: from JSON text and from the parsed value.

#include <string>
#include <string_view>

#include "json/reader.hpp"

namespace pel::agents::testing {

template <typename T>
struct BothReads {
  json::Result<T> text;
  json::Result<T> value;
};

template <typename T>
BothReads<T> read_both(std::string_view text) {
  auto parsed = json::parse_value(text);
  BothReads<T> r{json::from_text<T>(text), std::unexpected("unparsable")};
  if (parsed) r.value = json::from_value<T>(*parsed);
  return r;
}

// The message without the text reader's " at line L column C".
inline std::string without_position(const std::string& message) {
  const auto at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

}  // namespace pel::agents::testing
