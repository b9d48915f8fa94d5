/*
 * Runs `quoted` over a table of texts and expects one-line results in quotes, with control
 * characters and invalid UTF-8 bytes escaped and valid printable text kept.
 */
#include "base/quoted.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pel::base {
namespace {

TEST(Quoted, EscapesWhatWouldNotReadBackOnOneLine) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The text with a NUL is built with its length of 7, as a plain literal would end at the NUL.
  const Case cases[] = {
      {"/home/me/cat.gif", R"("/home/me/cat.gif")"},
      {"", R"("")"},
      {R"(say "hi" \ there)", R"("say \"hi\" \\ there")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      {"c1 \xC2\x85 kept \xC2\xA0", "\"c1 \\u{85} kept \xC2\xA0\""},  // U+0085 escaped, U+00A0 not
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"bad \xFF\xFE end", R"("bad \xFF\xFE end")"},
      {"cut \xE2\x82", R"("cut \xE2\x82")"},  // a truncated sequence, byte by byte
  };
  for (const Case& c : cases) EXPECT_EQ(base::quoted(c.in), c.out) << c.in;  // not std::quoted
}

}  // namespace
}  // namespace pel::base
