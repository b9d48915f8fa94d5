/*
 * Checks ASCII lower-casing, caseless comparison, hex digit values and the alphanumeric test, with
 * bytes outside ASCII left as they are and -1 for a character that is no hex digit.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

namespace pel::base {
namespace {

TEST(Ascii, FoldsOnlyAsciiLettersWhateverTheLocale) {
  EXPECT_EQ(ascii_lower("GIF.WebP-Ä\xC4\xB0z"), "gif.webp-Ä\xC4\xB0z");
  EXPECT_TRUE(ascii_iequals("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(ascii_iequals("gif", "gifs"));
  EXPECT_FALSE(ascii_iequals("\xC3\x84", "\xC3\xA4"));  // Ä and ä differ outside ASCII
  EXPECT_EQ(hex_digit_value('7'), 7);
  EXPECT_EQ(hex_digit_value('b'), 11);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), -1);
  EXPECT_TRUE(is_ascii_alnum('Z'));
  EXPECT_FALSE(is_ascii_alnum('_'));
}

}  // namespace
}  // namespace pel::base
