#include "agents/duplicate/stem.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(NormalizedStem, DropsExtensionSeparatorsAndCopySuffixes) {
  struct Case {
    std::string_view name;
    std::string_view stem;
  };
  const Case cases[] = {
      {"Funny Cat (1).gif", "funnycat"},
      {"funny_cat copy 2.GIF", "funnycat"},
      {"Cat-duplicate-copy.webp", "cat"},
      {"2024.gif", ""},
      {"IMG_1234.gif", "img"},
      {"IMG_5678.gif", "img"},
      {".gif", ""},
      {"a.b.gif", "ab"},  // only the last extension goes; "." then splits
      {"noextension", "noextension"},
      {"copy.gif", ""},               // every piece can go
      {"copy cat.gif", "copycat"},    // only trailing pieces are dropped
      {"Cat COPY.gif", "cat"},        // the test is on the lowered piece
      {"cat copy2.gif", "catcopy2"},  // "copy2" is neither "copy" nor all digits
      {"\u00c9T\u00c9 \u0661.gif",
       "\u00e9t\u00e9\u0661"},  // Arabic-Indic digit is numeric, not ASCII
      {"\u0130stanbul.gif", "i\u0307stanbul"},
      {"caf\u00e9\u2014cr\u00e8me.gif", "caf\u00e9cr\u00e8me"},  // em dash separates
      {"\u732b\u306e\u52d5\u753b.gif", "\u732b\u306e\u52d5\u753b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pel::agents::normalized_stem(c.name), c.stem) << c.name;
  }
}

}  // namespace
