/*
 * Checks the two tag operations: ranking the tags of a library as suggestions for a prefix, and
 * cleaning up one list of tags. Suggestions are tested on libraries built from bare tag lists,
 * since nothing else about the items matters. The two treat blanks differently: suggestions count
 * them under an empty key, while normalising drops them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/tag/tag_agent.hpp"
#include "organise/organise_fixtures.hpp"

namespace {

using pel::agents::GifItem;
using pel::agents::TagAgent;
using Strings = std::vector<std::string>;

// One item per tag list.
std::vector<GifItem> library(const std::vector<Strings>& tag_lists) {
  std::vector<GifItem> items;
  std::uint32_t n = 0;
  for (const auto& tags : tag_lists) {
    // Raised before use, so ids and paths start at 1 and differ for each item.
    ++n;
    auto it = pel::organise_test::item(n, "/l/" + std::to_string(n) + ".gif");
    it.tags = tags;
    items.push_back(std::move(it));
  }
  return items;
}

TEST(TagSuggestions, RankedByEveryOccurrenceThenCodePoints) {
  struct Case {
    const char* what;
    std::vector<Strings> tags;
    std::string prefix;
    Strings expected;
  };
  // In the "count first" rows "cab" occurs 5 + 2 = 7 times and leads; "car" and "cat" tie at 5,
  // and r comes before t. "zebra" fails the prefix, which is lowered to "ca" first.
  const Case cases[] = {
      {"empty library", {}, "", {}},
      {"spellings share one key",
       {{" Cat"}, {"cat"}, {"CAT"}, {"dog"}, {"dog"}},
       "",
       {"cat", "dog"}},
      {"count first, then key",
       {{"cat", "car", "cab"},
        {"cat", "car", "cab"},
        {"cat", "car", "cab"},
        {"cat", "car", "cab"},
        {"cat", "car", "cab"},
        {"cab"},
        {"cab"},
        {"zebra"}},
       "Ca",
       {"cab", "car", "cat"}},
      {"the prefix is not trimmed", {{"cat"}}, " ca", {}},
      {"one item carrying a tag twice counts twice", {{"b", "b"}, {"a"}}, "", {"b", "a"}},
      {"a blank tag counts under the empty key", {{" "}, {""}, {"x"}}, "", {"", "x"}},
      {"the empty key does not match a non-empty prefix", {{" "}, {"x"}}, "x", {"x"}},
      {"whole prefix, not a substring", {{"concat"}, {"cat"}}, "cat", {"cat"}},
      {"prefix lowered in full", {{"\u0130stanbul"}, {"istanbul"}}, "\u0130", {"i\u0307stanbul"}},
      {"code-point order beyond ASCII",
       {{"\u00e9t\u00e9"}, {"zoo"}, {"Zoo"}, {"\u00e9t\u00e9"}},
       "",
       {"zoo", "\u00e9t\u00e9"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TagAgent{}.get_suggestions(library(c.tags), c.prefix), c.expected) << c.what;
  }
}

TEST(TagNormalize, TrimsLowersDropsBlanksAndRepeats) {
  // The first occurrence fixes the place, so "funny" stays ahead of "cats" and the result is not
  // sorted.
  EXPECT_EQ(TagAgent{}.normalize(Strings{" Funny ", "funny", "", "CATS", "cats "}),
            (Strings{"funny", "cats"}));
  EXPECT_EQ(TagAgent{}.normalize(Strings{}), Strings{});
  // The no-break space trims to nothing and is dropped; the last "dog" repeats the trimmed and
  // lowered "Dog".
  EXPECT_EQ(TagAgent{}.normalize(Strings{"\u00a0", "\u3000Dog\t", "\u00c9T\u00c9", "dog"}),
            (Strings{"dog", "\u00e9t\u00e9"}));
}

}  // namespace
