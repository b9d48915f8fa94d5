/*
 * Checks two ways of reading possibly broken UTF-8 against each other. A table fixes what the
 * lossy conversion gives and which texts count as valid; then texts are decoded character by
 * character, encoded again here and compared with that conversion. A path with a bad byte goes
 * through the same replacement.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pel::base {
namespace {

TEST(Utf8, LossyConversionReplacesEachMaximalInvalidSequence) {
  struct Case {
    std::string in;
    std::string out;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // Some literals are split because a hex escape takes every hex digit after it: "\xFFb" would be
  // read as one escape.
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated three-byte sequence: one replacement
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xC0\xAF", r + r},                  // overlong: each byte on its own
      {"\xED\xA0\x80", r + r + r},          // surrogate code point
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf8_lossy(c.in), c.out) << c.in;
    // A text is valid exactly when the conversion leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
  EXPECT_EQ(path_to_utf8(std::filesystem::path("/tmp/a\xFF.gif")), "/tmp/a" + r + ".gif");
}

TEST(Utf8, DecodingReadsWhatLossyConversionKeepsOrReplaces) {
  // Every character decoded from a text, re-encoded, gives the text's lossy conversion.
  const std::string samples[] = {"plain", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                 "a\xFF\xE2\x82"
                                 "b\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xF0\x9F\x98"};
  for (const std::string& s : samples) {
    std::string encoded;
    // The loop moves on by the decoded length alone, so the check for at least 1 also keeps it
    // from running forever.
    for (std::size_t pos = 0; pos < s.size();) {
      const Utf8Char c = decode_utf8(s, pos);
      ASSERT_GE(c.length, 1u);
      const char32_t cp = c.code_point;
      if (cp < 0x80) {
        encoded += static_cast<char>(cp);
      } else if (cp < 0x800) {
        encoded += static_cast<char>(0xC0 | (cp >> 6));
        encoded += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        // U+20AC, for example, gives 0xE2, 0x82, 0xAC: its top 4 bits, then twice 6 bits. The
        // replacement character takes this branch too.
        encoded += static_cast<char>(0xE0 | (cp >> 12));
        encoded += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        encoded += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        encoded += static_cast<char>(0xF0 | (cp >> 18));
        encoded += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        encoded += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        encoded += static_cast<char>(0x80 | (cp & 0x3F));
      }
      pos += c.length;
    }
    EXPECT_EQ(encoded, to_utf8_lossy(s)) << s;
  }
  EXPECT_EQ(decode_utf8("\xF0\x9F\x98\x80", 0).code_point, U'\U0001F600');
}

}  // namespace
}  // namespace pel::base
