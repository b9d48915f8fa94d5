#include "agents/models/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace text = pel::agents::text;

namespace {

struct TrimCase {
  std::string_view input;
  std::string_view expected;
};

TEST(TextTrim, RemovesUnicodeWhiteSpaceOnly) {
  const TrimCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"  cat  ", "cat"},
      {"\t\n\v\f\r cat \r\n", "cat"},
      {"\u00a0cat\u00a0", "cat"},              // no-break space
      {"\u3000\u2003cat\u2029\u0085", "cat"},  // ideographic, em space, paragraph sep, NEL
      {"\u1680cat\u202f\u205f", "cat"},        // ogham, narrow no-break, math space
      {"a b", "a b"},                          // inner space stays
      {"\u200bcat\u200b", "\u200bcat\u200b"},  // zero-width space is not White_Space
      {"\ufeffcat", "\ufeffcat"},              // nor is the byte-order mark
      {"  \u00e9t\u00e9 ", "\u00e9t\u00e9"},
      {"\u3000", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::trim(c.input), c.expected) << "input: '" << c.input << "'";
  }
}

TEST(TextTrim, IllFormedBytesAreNotWhiteSpace) {
  // A lone continuation byte or a truncated sequence at either end is kept, and nothing crashes.
  EXPECT_EQ(text::trim(" \x80 "), "\x80");
  EXPECT_EQ(text::trim(" a\xe3\x80"), "a\xe3\x80");
  EXPECT_EQ(text::trim("\xe3\x80\x80\x80"), "\x80");  // ideographic space, then a stray byte
  EXPECT_EQ(text::trim("\x80\x80\x80\x80\x80 "), "\x80\x80\x80\x80\x80");
}

TEST(TextSplit, SplitsAtRunsOfWhiteSpace) {
  const auto pieces = text::split_white_space("  tag:cat\u3000\u3000dog\tfunny  ");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "tag:cat");
  EXPECT_EQ(pieces[1], "dog");
  EXPECT_EQ(pieces[2], "funny");
  EXPECT_TRUE(text::split_white_space(" \u00a0 ").empty());
}

struct LowerCase {
  std::string_view input;
  std::string_view expected;
};

TEST(TextLower, FullDefaultLowerCase) {
  const LowerCase cases[] = {
      {"", ""},
      {"Funny CAT 123 .GIF", "funny cat 123 .gif"},
      {"\u0130STANBUL", "i\u0307stanbul"},  // İ becomes i + combining dot above (root locale)
      {"I", "i"},                           // no Turkish dotless i in the root locale
      {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2"},  // ΣΑΣ -> σας: final sigma at the end
      {"\u039f\u0394\u039f\u03a3 \u03a3\u0391", "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03b1"},
      {"\u03a3", "\u03c3"},    // a lone sigma is not final
      {"A\u03a3", "a\u03c2"},  // context across the ASCII/non-ASCII boundary
      {"\u00c9T\u00c9", "\u00e9t\u00e9"},
      {"\u1e9e", "\u00df"},          // capital sharp s
      {"\u2160", "\u2170"},          // Roman numeral one
      {"\U00010400", "\U00010428"},  // Deseret, outside the BMP
      {"\u00dfe", "\u00dfe"},        // already lower case
      {"caf\xff", "caf\xff"},        // ill-formed byte copied through
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::to_lower(c.input), c.expected) << "input: '" << c.input << "'";
  }
}

TEST(TextCompare, CodePointOrderIsByteOrder) {
  using std::strong_ordering;
  struct Case {
    std::string_view a, b;
    strong_ordering expected;
  };
  const Case cases[] = {
      {"", "", strong_ordering::equal},
      {"", "a", strong_ordering::less},
      {"a", "ab", strong_ordering::less},  // a prefix comes first
      {"A", "b", strong_ordering::less},   // no case folding here
      {"b", "a", strong_ordering::greater},
      {"z", "\u00e9", strong_ordering::less},  // U+007A < U+00E9: high bytes compare unsigned
      {"\u00e9", "\u00ea", strong_ordering::less},
      {"\uffff", "\U00010000", strong_ordering::less},  // no UTF-16 surrogate order
      {"\ue000", "\U0001f600", strong_ordering::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::compare_code_points(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(TextCount, CountsScalarValues) {
  EXPECT_EQ(text::char_count(""), 0u);
  EXPECT_EQ(text::char_count("abc"), 3u);
  EXPECT_EQ(text::char_count("\u00e9t\u00e9"), 3u);
  EXPECT_EQ(text::char_count("\U0001f600x"), 2u);
  EXPECT_EQ(text::char_count(std::string(200, 'a')), 200u);
  std::string two_byte;
  for (int i = 0; i < 200; ++i) two_byte += "\u00e9";
  EXPECT_EQ(two_byte.size(), 400u);
  EXPECT_EQ(text::char_count(two_byte), 200u);
  EXPECT_EQ(text::to_code_points("a\u00e9\U0001f600"), std::u32string(U"a\u00e9\U0001f600"));
}

TEST(TextClasses, AlphanumericFollowsTheCharacterDatabase) {
  for (char32_t c : {U'a', U'Z', U'7', U'\u00e9', U'\u4e2d', U'\u0661' /* Arabic-Indic 1 */,
                     U'\u2160' /* Nl */, U'\u00bd' /* No */, U'\u0345' /* Alphabetic Mn */}) {
    EXPECT_TRUE(text::is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U' ', U'_', U'-', U'(', U'.', U'\u00a0', U'\u2014', U'\U0001f600'}) {
    EXPECT_FALSE(text::is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
