#include "shells/gtk/body_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace pel::shells {
namespace {

// A body in parts, written as the page writes it.
struct Parts {
  std::string head = "{\"snapshot\":{\"gifs\":";
  std::string tail = ",\"query\":\"\xC3\xA9\"}}";
  std::uint32_t flags = 1;
  std::uint32_t name = 1;
  std::uint32_t base = 0;  // with flag 2
  std::vector<std::pair<std::uint32_t, std::string>> texts;
  std::vector<std::uint32_t> order;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;  // with flag 2: place, token

  static void number(std::string& out, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  std::string bytes() const {
    std::string out;
    number(out, static_cast<std::uint32_t>(head.size()));
    out += head;
    number(out, static_cast<std::uint32_t>(tail.size()));
    out += tail;
    number(out, flags);
    number(out, name);
    if (flags & 2) number(out, base);
    number(out, static_cast<std::uint32_t>(texts.size()));
    for (const auto& [token, text] : texts) {
      number(out, token);
      number(out, static_cast<std::uint32_t>(text.size()));
      out += text;
    }
    if (flags & 2) {
      number(out, static_cast<std::uint32_t>(changes.size()));
      for (const auto& [place, token] : changes) {
        number(out, place);
        number(out, token);
      }
    } else {
      number(out, static_cast<std::uint32_t>(order.size()));
      for (std::uint32_t token : order) number(out, token);
    }
    return out;
  }
};

std::vector<std::uint32_t> tokens_of(const HeldTexts& held) {
  std::vector<std::uint32_t> tokens;
  for (const auto& [token, text] : held.texts) tokens.push_back(token);
  std::sort(tokens.begin(), tokens.end());
  return tokens;
}

bool nothing_held(const HeldTexts& held) {
  return held.texts.empty() && held.order.empty() && held.name == 0;
}

HeldTexts holding(std::uint32_t token, std::string text) {
  return HeldTexts{.texts = {{token, std::move(text)}}, .order = {token}, .name = 1};
}

constexpr std::size_t kMax = std::size_t{1} << 20;

// Saves one after another: each joins the whole text from what it carries and what the last one
// left, and leaves only its own order's texts.
TEST(BodyParts, JoinsTheWholeTextFromNewAndHeldTexts) {
  HeldTexts held;
  Parts first;
  first.texts = {{1, "{\"id\":\"a\"}"}, {2, "{\"id\":\"b\"}"}, {3, "{\"id\":\"c\"}"}};
  first.order = {1, 2, 3};
  auto joined = join_body_parts(first.bytes(), held, kMax);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, first.head + R"([{"id":"a"},{"id":"b"},{"id":"c"}])" + first.tail);

  // b edited (a new token), c gone, a listed twice, d new; a text the order does not name is
  // not kept.
  Parts second;
  second.texts = {{4, "{\"id\":\"b2\"}"}, {5, "{\"id\":\"d\"}"}, {6, "unused"}};
  second.order = {5, 1, 4, 1};
  joined = join_body_parts(second.bytes(), held, kMax);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined,
            second.head + R"([{"id":"d"},{"id":"a"},{"id":"b2"},{"id":"a"}])" + second.tail);
  EXPECT_EQ(tokens_of(held), (std::vector<std::uint32_t>{1, 4, 5}));
  EXPECT_EQ(held.order, second.order);
  EXPECT_EQ(held.name, second.name);

  Parts empty;
  joined = join_body_parts(empty.bytes(), held, kMax);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, empty.head + "[]" + empty.tail);
  EXPECT_TRUE(held.texts.empty());

  Parts no_list;
  no_list.head = "{\"snapshot\":{";
  no_list.tail = "}}";
  no_list.flags = 0;
  joined = join_body_parts(no_list.bytes(), held, kMax);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, "{\"snapshot\":{}}");
}

// A body that does not follow the form, names a text the shell does not hold, or would make a
// text over the limit: refused with the reason, and nothing is held afterwards, whether it was to
// be joined or only held.
TEST(BodyParts, RefusesBodiesOutsideTheFormAndUnknownTokens) {
  Parts good;
  good.texts = {{7, "{\"id\":\"new\"}"}};
  good.order = {9, 7};
  const std::string bytes = good.bytes();
  const auto with = [&](std::size_t at, std::initializer_list<unsigned char> replaced) {
    std::string b = bytes;
    for (unsigned char c : replaced) b[at++] = static_cast<char>(c);
    return b;
  };
  const std::size_t flags_at = 8 + good.head.size() + good.tail.size();
  const std::size_t count_at = flags_at + 8;
  Parts unknown = good;
  unknown.order = {9, 7, 8};
  Parts listless = good;
  listless.flags = 0;
  Parts large;
  large.texts = {{1, std::string(kMax / 2, 'x')}};
  large.order = {1, 1, 1};
  const struct {
    const char* name;
    std::string body;
    const char* error;
  } cases[] = {
      {"empty", "", "the arguments' parts are malformed"},
      {"cut short", bytes.substr(0, bytes.size() - 1), "the arguments' parts are malformed"},
      {"one byte more", bytes + "x", "the arguments' parts are malformed"},
      {"head past the end", with(0, {0xFF, 0xFF, 0xFF, 0x7F}),
       "the arguments' parts are malformed"},
      {"unknown flags", with(flags_at, {4}), "the arguments' parts are malformed"},
      {"changes without a list", with(flags_at, {2}), "the arguments' parts are malformed"},
      {"no name", with(flags_at + 4, {0}), "the arguments' parts are malformed"},
      {"more texts than fit", with(count_at, {0xFF, 0xFF, 0xFF, 0xFF}),
       "the arguments' parts are malformed"},
      {"an order without a list", listless.bytes(), "the arguments' parts are malformed"},
      {"a token with no text", unknown.bytes(), "item 2 of the list has no text"},
      {"joined over the limit", large.bytes(), "the arguments are too large"},
      {"JSON text", "{\"snapshot\":{}}", "the arguments' parts are malformed"},
  };
  for (const auto& c : cases) {
    HeldTexts held = holding(9, "{\"id\":\"held\"}");
    const auto joined = join_body_parts(c.body, held, kMax);
    ASSERT_FALSE(joined) << c.name;
    EXPECT_EQ(joined.error(), c.error) << c.name;
    EXPECT_TRUE(nothing_held(held)) << c.name;

    HeldTexts kept = holding(9, "{\"id\":\"held\"}");
    const auto answer = hold_body_parts(c.body, kept, kMax);
    ASSERT_FALSE(answer) << "hold: " << c.name;
    EXPECT_EQ(answer.error(), c.error) << "hold: " << c.name;
    EXPECT_TRUE(nothing_held(kept)) << "hold: " << c.name;
  }
  HeldTexts held = holding(9, "{\"id\":\"held\"}");
  const auto joined = join_body_parts(bytes, held, kMax);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, good.head + R"([{"id":"held"},{"id":"new"}])" + good.tail);
}

// Texts handed ahead in chunks, each naming every text handed so far and carrying only its own
// new ones: the same texts held afterwards as a join leaves, and a join then finds them (the
// refusals are the join's, above).
TEST(BodyParts, HoldsTheOrdersTextsWithoutMakingTheText) {
  HeldTexts held = holding(9, "{\"id\":\"old\"}");
  Parts first;
  first.head.clear();
  first.tail.clear();
  first.texts = {{1, "{\"id\":\"a\"}"}, {2, "{\"id\":\"b\"}"}};
  first.order = {1, 2};
  ASSERT_TRUE(hold_body_parts(first.bytes(), held, kMax));
  EXPECT_EQ(tokens_of(held), (std::vector<std::uint32_t>{1, 2}));  // 9 is not named
  Parts second = first;
  second.texts = {{3, "{\"id\":\"c\"}"}};
  second.order = {1, 2, 3};
  ASSERT_TRUE(hold_body_parts(second.bytes(), held, kMax));
  EXPECT_EQ(tokens_of(held), (std::vector<std::uint32_t>{1, 2, 3}));

  Parts save;
  save.texts = {{4, "{\"id\":\"b2\"}"}};
  save.order = {3, 4, 1};
  const auto joined = join_body_parts(save.bytes(), held, kMax);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, save.head + R"([{"id":"c"},{"id":"b2"},{"id":"a"}])" + save.tail);

  // 2 went with the save that left it out.
  Parts unknown = first;
  unknown.texts = {};
  unknown.order = {3, 2};
  const auto answer = hold_body_parts(unknown.bytes(), held, kMax);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "item 1 of the list has no text");
  EXPECT_TRUE(nothing_held(held));
}

// A save that names only the places of the held order that changed: joined as the whole order
// would be, and refused when the order it changes is not the one held (a body between them was
// refused, or the page's count is off) or a place lies outside it.
TEST(BodyParts, ChangesTheHeldOrderAtTheNamedPlaces) {
  HeldTexts held;
  Parts first;
  first.texts = {{1, "{\"id\":\"a\"}"}, {2, "{\"id\":\"b\"}"}, {3, "{\"id\":\"c\"}"}};
  first.order = {1, 2, 3};
  ASSERT_TRUE(join_body_parts(first.bytes(), held, kMax));

  Parts edit;
  edit.flags = 3;
  edit.name = 2;
  edit.base = 1;
  edit.texts = {{4, "{\"id\":\"b2\"}"}};
  edit.changes = {{1, 4}, {2, 1}};
  auto joined = join_body_parts(edit.bytes(), held, kMax);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, edit.head + R"([{"id":"a"},{"id":"b2"},{"id":"a"}])" + edit.tail);
  EXPECT_EQ(held.order, (std::vector<std::uint32_t>{1, 4, 1}));
  EXPECT_EQ(tokens_of(held), (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(held.name, 2u);

  Parts none = edit;  // no place changed: the same text again
  none.name = 3;
  none.base = 2;
  none.texts = {};
  none.changes = {};
  joined = join_body_parts(none.bytes(), held, kMax);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, edit.head + R"([{"id":"a"},{"id":"b2"},{"id":"a"}])" + edit.tail);

  Parts stale = none;
  stale.base = 1;
  Parts outside = none;
  outside.changes = {{3, 1}};
  Parts gone = none;
  gone.changes = {{0, 2}};  // b's text went with the edit
  const struct {
    const char* name;
    Parts body;
    const char* error;
  } cases[] = {
      {"an older order", stale, "the list's order is not the one held"},
      {"a place outside the order", outside, "the arguments' parts are malformed"},
      {"a token with no text", gone, "item 0 of the list has no text"},
  };
  for (const auto& c : cases) {
    HeldTexts now{.texts = {{1, "a"}, {4, "b2"}}, .order = {1, 4, 1}, .name = 2};
    const auto refused = join_body_parts(c.body.bytes(), now, kMax);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.error) << c.name;
    EXPECT_TRUE(nothing_held(now)) << c.name;
  }
  HeldTexts empty;
  const auto refused = join_body_parts(none.bytes(), empty, kMax);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the list's order is not the one held");
}

}  // namespace
}  // namespace pel::shells
