/*
 * Checks how a search query becomes terms, which items those terms keep, and in what order the
 * kept items come back. The first test looks at the tokens alone; the others run a whole search
 * over small in-memory libraries and compare titles or ids. Items come from one builder that sets
 * title, tags and date on top of the shared fixture. Matching tests give their items falling
 * dates, so a newest-first sort leaves them in library order, while the sorting test uses an empty
 * query so that no item is filtered out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/search/search_agent.hpp"
#include "organise/organise_fixtures.hpp"

namespace {

using pel::agents::GifItem;
using pel::agents::SearchAgent;
using pel::agents::SearchSortOption;
using pel::agents::Timestamp;
using pel::agents::Token;
using pel::organise_test::item;

// Both helpers store the value as given, so expected values must be written already lowered, as in
// "funny" for the query "TAG:Funny".
Token tag(const char* v) { return {Token::Kind::tag, v}; }
Token word(const char* v) { return {Token::Kind::text, v}; }

TEST(SearchTokens, TagAndTextTerms) {
  struct Case {
    const char* query;
    std::vector<Token> expected;
  };
  // The query is split at white space before the prefix is looked at, so "tag:cat dog" is a tag
  // term and a separate text term. Only the first "tag:" is cut, which leaves "tag:x" from
  // "tag:tag:x". Repeated words stay as separate terms. In the sigma row, lowering the whole piece
  // would see the letters of "TAG" before the sigma and give the final form U+03C2 instead of
  // U+03C3.
  const Case cases[] = {
      {"", {}},
      {" \t\u3000 ", {}},
      {"tag:", {}},
      {"tag:   ", {}},
      {"TAG:Funny", {tag("funny")}},
      {"Tag:", {}},
      {"tag:cat dog", {tag("cat"), word("dog")}},
      {"tag: cat", {word("cat")}},  // "tag:" alone gives nothing; "cat" is text
      {"dog  dog", {word("dog"), word("dog")}},
      {"CAT\u00a0Dog", {word("cat"), word("dog")}},
      {"tag:tag:x", {tag("tag:x")}},
      {"tags:x", {word("tags:x")}},
      {"\u0130STANBUL", {word("i\u0307stanbul")}},
      // The tag value is lowered on its own, after the "tag:" prefix is cut off.
      {"TAG:\u03a3", {tag("\u03c3")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SearchAgent::tokenize(c.query), c.expected) << c.query;
  }
}

std::vector<std::string> titles(const std::vector<GifItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.title);
  return out;
}

// The fixture supplies the other fields; only title, tags and date are replaced here. The title is
// set apart from the file name so that a match can be traced to one or the other.
GifItem titled(std::uint32_t id, const char* title, const char* file_name,
               std::vector<std::string> tags, std::int64_t second = 0) {
  GifItem it = item(id, std::string("/l/") + file_name, file_name);
  it.title = title;
  it.tags = std::move(tags);
  // An offset in seconds from a fixed base: 4 is newer than 1, whatever the clock says when the
  // test runs.
  it.date_added = Timestamp(1'700'000'000 + second, 0);
  return it;
}

TEST(SearchMatch, TermsAgainstTitleFileNameAndTags) {
  // Later items were added later, so DateAddedDescending lists them last to first.
  const std::vector<GifItem> library{
      titled(1, "Cat", "a.gif", {" funny "}, 4),
      titled(2, "Dog party", "b.gif", {"FUNNY", "cat"}, 3),
      titled(3, "x", "doggo.webp", {"funny cats"}, 2),
      titled(4, "\u0130STANBUL", "d.gif", {}, 1),
  };
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  // Every term must match, each in its own way. "tag:cat dog" keeps only "Dog party": "Cat" has
  // the word in its title but not as a tag. "dog dog" also finds "x" through its file name
  // "doggo.webp", and "gif" misses "x" because that name ends in ".webp". A query that yields no
  // terms keeps the whole library.
  const Case cases[] = {
      {"", {"Cat", "Dog party", "x", "\u0130STANBUL"}},
      {"   ", {"Cat", "Dog party", "x", "\u0130STANBUL"}},
      {"tag: ", {"Cat", "Dog party", "x", "\u0130STANBUL"}},
      {"TAG:Funny", {"Cat", "Dog party"}},  // whole tags only: not "funny cats"
      {"tag:ca", {}},
      {"tag:cat dog", {"Dog party"}},
      {"tag: cat", {"Cat", "Dog party", "x"}},  // text: title, tag "cat", tag "funny cats"
      {"dog dog", {"Dog party", "x"}},
      {"gif", {"Cat", "Dog party", "\u0130STANBUL"}},
      {"at", {"Cat", "Dog party", "x"}},
      {"\u0130stanbul", {"\u0130STANBUL"}},
      {"istanbul", {}},  // "İ" lowers to "i" + combining dot
      {"party dog", {"Dog party"}},
      {"rty do", {"Dog party"}},  // both terms, anywhere in the text
      {"cat funny", {"Cat", "Dog party", "x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titles(SearchAgent{}.search(c.query, library, SearchSortOption::DateAddedDescending)),
              c.expected)
        << c.query;
  }
}

TEST(SearchMatch, ItemsSharingAnIdAreTestedOnTheirOwnText) {
  // A library can hold one id twice (an old import, a hand-edited file). Each item is matched
  // against its own title and tags, not against the other item's.
  const std::vector<GifItem> library{titled(7, "alpha", "1.gif", {"first"}, 2),
                                     titled(7, "beta", "2.gif", {"second"}, 1)};
  const auto sort = SearchSortOption::DateAddedDescending;
  // If texts were looked up by id, one of the two items would be judged by the other's words, and
  // one of these queries would return the wrong title or both.
  EXPECT_EQ(titles(SearchAgent{}.search("alpha", library, sort)),
            std::vector<std::string>{"alpha"});
  EXPECT_EQ(titles(SearchAgent{}.search("beta", library, sort)), std::vector<std::string>{"beta"});
  EXPECT_EQ(titles(SearchAgent{}.search("tag:first", library, sort)),
            std::vector<std::string>{"alpha"});
}

TEST(SearchSort, KeysAndTies) {
  // Works on its own copy of the item and replaces the date that the builder set, so each row
  // states its full sort key: seconds, nanoseconds and use count.
  auto at = [](GifItem it, std::int64_t second, std::uint32_t nanos, std::int32_t uses = 0) {
    it.date_added = Timestamp(second, nanos);
    it.usage_count = uses;
    return it;
  };
  struct Case {
    const char* what;
    SearchSortOption sort;
    // The position in this list is the library order, which decides when all other keys are equal.
    std::vector<GifItem> items;
    std::vector<std::uint32_t> expected_ids;
  };
  const auto name = SearchSortOption::NameAscending;
  const auto date = SearchSortOption::DateAddedDescending;
  const auto uses = SearchSortOption::UsageCountDescending;
  // Titles compare by their lowered form, so "Zebra" precedes "émile" because z is U+007A and é is
  // U+00E9. Rows that end in library order put the higher id first, which shows that the id is no
  // tie-breaker.
  const Case cases[] = {
      {"case-insensitive titles",
       name,
       {at(titled(1, "b", "1.gif", {}), 5, 0), at(titled(2, "A", "2.gif", {}), 5, 0)},
       {2, 1}},
      {"code points, not a collation",
       name,
       {at(titled(1, "\u00e9mile", "1.gif", {}), 5, 0), at(titled(2, "Zebra", "2.gif", {}), 5, 0)},
       {2, 1}},
      {"a prefix first",
       name,
       {at(titled(1, "cats", "1.gif", {}), 5, 0), at(titled(2, "Cat", "2.gif", {}), 5, 0)},
       {2, 1}},
      {"equal titles: later first",
       name,
       {at(titled(1, "Cat", "1.gif", {}), 5, 0), at(titled(2, "cat", "2.gif", {}), 5, 1)},
       {2, 1}},
      {"equal titles and dates: library order",
       name,
       {at(titled(3, "cat", "1.gif", {}), 5, 0), at(titled(1, "CAT", "2.gif", {}), 5, 0)},
       {3, 1}},
      {"nanoseconds count",
       date,
       {at(titled(1, "a", "1.gif", {}), 5, 10), at(titled(2, "b", "2.gif", {}), 5, 20)},
       {2, 1}},
      {"equal dates: title key",
       date,
       {at(titled(1, "b", "1.gif", {}), 5, 0), at(titled(2, "A", "2.gif", {}), 5, 0)},
       {2, 1}},
      {"equal dates and titles: library order",
       date,
       {at(titled(2, "a", "1.gif", {}), 5, 0), at(titled(1, "A", "2.gif", {}), 5, 0)},
       {2, 1}},
      {"before 1970 sorts as earlier",
       date,
       {at(titled(1, "a", "1.gif", {}), -5, 0), at(titled(2, "b", "2.gif", {}), 0, 0)},
       {2, 1}},
      {"negative count after zero",
       uses,
       {at(titled(1, "a", "1.gif", {}), 5, 0, -1), at(titled(2, "b", "2.gif", {}), 5, 0, 0),
        at(titled(3, "c", "3.gif", {}), 5, 0, 7)},
       {3, 2, 1}},
      {"equal counts: title key",
       uses,
       {at(titled(1, "b", "1.gif", {}), 5, 0, 2), at(titled(2, "A", "2.gif", {}), 9, 0, 2)},
       {2, 1}},
  };
  for (const auto& c : cases) {
    const auto sorted = SearchAgent{}.search("", c.items, c.sort);
    std::vector<std::uint32_t> ids;
    for (const auto& it : sorted) {
      // Turns a fixture id back into its small number by trying 0 to 9. An item numbered 10 or
      // more would be left out of the list, so new rows must stay below that.
      for (std::uint32_t n = 0; n < 10; ++n) {
        if (it.id == pel::organise_test::id_of(n)) ids.push_back(n);
      }
    }
    EXPECT_EQ(ids, c.expected_ids) << c.what;
  }
}

}  // namespace
