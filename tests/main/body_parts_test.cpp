// The shells' reader of page commands in parts against the fixture the page's writer is checked
// with: every session from a shell holding nothing, each call joined (or only held) in turn, with
// the text, the refusal and the texts held afterwards that the fixture gives.

#include "shells/parts/body_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/spare.hpp"
#include "support/body_parts_fixture.hpp"

namespace pel::shells {
namespace {

std::vector<std::uint32_t> tokens_of(const HeldTexts& held) {
  std::vector<std::uint32_t> tokens;
  for (const auto& [token, text] : held.texts) tokens.push_back(token);
  std::sort(tokens.begin(), tokens.end());
  return tokens;
}

TEST(BodyParts, ReadsEveryBodyOfTheFixtureAsItSays) {
  const auto fixture = testing::parts_fixture();
  ASSERT_GT(fixture.sessions.size(), 10u);
  for (const auto& session : fixture.sessions) {
    HeldTexts held;
    for (const auto& call : session.calls) {
      const std::string where = session.name + ": " + call.name;
      const std::size_t max = call.max_bytes.value_or(fixture.max_bytes);
      if (call.hold) {
        const auto answer = hold_body_parts(call.body, held, max);
        ASSERT_EQ(answer.has_value(), !call.error) << where;
        if (call.error) {
          EXPECT_EQ(answer.error(), *call.error) << where;
        }
      } else {
        const auto joined = join_body_parts(call.body, held, max);
        ASSERT_EQ(joined.has_value(), !call.error) << where;
        if (call.error) {
          EXPECT_EQ(joined.error(), *call.error) << where;
        } else {
          EXPECT_EQ(*joined, call.text.value_or("")) << where;
        }
      }
      EXPECT_EQ(tokens_of(held), call.held) << where;
      EXPECT_EQ(held.order, call.order) << where;
      EXPECT_EQ(held.name, call.held_name) << where;
    }
  }
}

// A body of the form with one list of the given texts, in order.
std::string body_of(std::string_view head, std::string_view tail,
                    const std::vector<std::string>& texts) {
  std::string body;
  const auto number = [&](std::uint32_t n) {
    char bytes[4];
    std::memcpy(bytes, &n, 4);  // little-endian, as the machines the program runs on
    body.append(bytes, 4);
  };
  const auto text = [&](std::string_view t) {
    number(static_cast<std::uint32_t>(t.size()));
    body.append(t);
  };
  text(head);
  text(tail);
  number(1);  // a list
  number(1);  // the order's name
  number(static_cast<std::uint32_t>(texts.size()));
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    number(i + 1);
    text(texts[i]);
  }
  number(static_cast<std::uint32_t>(texts.size()));
  for (std::uint32_t i = 0; i < texts.size(); ++i) number(i + 1);
  return body;
}

// A text joined into the room of the last large command text is that text exactly, whether the
// room is smaller than it (and grows) or larger.
TEST(BodyParts, JoinsIntoTheSpareRoomOfAnyLength) {
  const std::vector<std::string> texts{std::string(3u << 20, 'a'), "\"b\"", std::string(5, 'c')};
  const std::string whole = "{\"l\":[" + texts[0] + "," + texts[1] + "," + texts[2] + "]}";
  for (const std::size_t room : {std::size_t{0}, std::size_t{2} << 20, std::size_t{8} << 20}) {
    std::string spare;
    spare.reserve(room);
    spare.assign(room / 2, 'z');
    base::spare_command_text().give(std::move(spare));
    HeldTexts held;
    auto joined = join_body_parts(body_of("{\"l\":", "}", texts), held, kMaxArgumentBytes);
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(joined->size(), whole.size()) << "room " << room;
    EXPECT_TRUE(*joined == whole) << "room " << room;
    base::spare_command_text().give(std::move(*joined));
  }
  base::spare_command_text().take();
}

// A shell takes a call as the two above do: the joined text, or none for a hold.
TEST(BodyParts, TakesACallAsAJoinOrAHold) {
  const auto fixture = testing::parts_fixture();
  const auto& holds = fixture.session(
      "texts handed ahead in holds, each naming every text so far, then a save finds them");
  HeldTexts held;
  for (const auto& call : holds.calls) {
    const auto taken = take_body_parts(call.body, call.hold, held);
    ASSERT_EQ(taken.has_value(), !call.error) << call.name;
    if (!call.error) {
      EXPECT_EQ(taken->has_value(), !call.hold) << call.name;
    }
    if (taken && *taken) {
      EXPECT_EQ(**taken, *call.text) << call.name;
    }
    EXPECT_EQ(tokens_of(held), call.held) << call.name;
  }
}

}  // namespace
}  // namespace pel::shells
