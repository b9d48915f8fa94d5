#pragma once
// Reads one text through both readers: from JSON text and from the parsed value.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/reader.hpp"

namespace pel::agents::testing {

template <typename T>
struct BothReads {
  json::Result<T> text;
  json::Result<T> value;
};

// Also checks that reading the text in place of its parsed value (the command arguments' road)
// answers exactly what the value reader answers, written back to the same text.
template <typename T>
BothReads<T> read_both(std::string_view text) {
  auto parsed = json::parse_value(text);
  BothReads<T> r{json::from_text<T>(text), std::unexpected("unparsable")};
  if (parsed) r.value = json::from_value<T>(*parsed);
  const auto as_value = json::from_text_as_value<T>(text);
  const auto expected = parsed ? r.value : json::Result<T>(std::unexpected(parsed.error()));
  EXPECT_EQ(as_value.has_value(), expected.has_value()) << text;
  if (as_value && expected) {
    if constexpr (requires(json::Writer & w) { write_json(w, *as_value); }) {
      EXPECT_EQ(json::to_compact(*as_value), json::to_compact(*expected)) << text;
    } else {
      EXPECT_TRUE(*as_value == *expected) << text;  // a record that is only read
    }
  } else if (!as_value && !expected) {
    EXPECT_EQ(as_value.error(), expected.error()) << text;
  }
  return r;
}

// The message without the text reader's " at line L column C".
inline std::string without_position(const std::string& message) {
  const auto at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

}  // namespace pel::agents::testing
