/*
 * Checks how arbitrary text is turned into a double-quoted literal for a script, by comparing the
 * whole result for each input.
 */
#include "json/script_literal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pel::json {
namespace {

TEST(JsStringLiteral, EscapesEverythingThatCouldEndOrBendTheLiteral) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"/Users/me/a.gif", "\"/Users/me/a.gif\""},
      {"it's \"quoted\"", "\"it's \\\"quoted\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nbreak\x01", "\"line\\u000abreak\\u0001\""},
      {"sep\u2028arator\u2029", "\"sep\\u2028arator\\u2029\""},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},  // invalid UTF-8 becomes U+FFFD
      {"\"); $.NSTask.launch(); (\"", "\"\\\"); $.NSTask.launch(); (\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(script_string_literal(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace pel::json
