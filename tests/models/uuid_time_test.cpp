/*
 * Pins the text forms of ids and timestamps with tables of inputs: the exact reason given for a
 * rejected text, and the exact text written back for an accepted one. Generated ids and the
 * current time have no fixed text, so they are written out, parsed back and compared with the
 * original value. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <set>

#include "agents/models/timestamp.hpp"
#include "agents/models/uuid.hpp"

namespace pel::agents {
namespace {

// Offsets count characters from zero over the whole text, wrapper included: the bad character at
// 35 in the plain form moves to 36 behind a brace and to 44 (9 + 35) behind the urn prefix. With
// two wrong groups, as in 7 and 5 digits, the first one is named. The prefix matches in lower case
// only, so a capital one fails at 0.
TEST(Uuid, ParserReasons) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  const Case cases[] = {
      {"", "invalid length: found 0"},
      {"67e5504410b1426f9247bb680e5fe0c", "invalid length: found 31"},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", "invalid character: found `g` at 35"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0cz}", "invalid character: found `z` at 36"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c_", "invalid character: found `_` at 44"},
      {"67e55044-10b1-426f-9247", "invalid group count: expected 5, found 4"},
      {"67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6"},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8",
       "invalid group length in group 0: expected 8, found 7"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c80",
       "invalid group length in group 4: expected 12, found 13"},
      {"67e55044-10b1-426f-92é-bb680e5fe0c8", "invalid character: found `é` at 21"},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found `U` at 0"},
  };
  for (const auto& c : cases) {
    auto r = Uuid::parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
}

TEST(Uuid, NewIdsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  std::vector<Uuid> ids;
  for (int i = 0; i < 500; ++i) ids.push_back(Uuid::new_v4());
  for (const Uuid& id : Uuid::new_v4_many(500)) ids.push_back(id);  // one read for many
  EXPECT_TRUE(Uuid::new_v4_many(0).empty());
  for (const Uuid& id : ids) {
    const std::string s = id.to_string();
    // In the 8-4-4-4-12 layout index 14 opens the third group and holds the version. Index 19
    // opens the fourth, whose top two bits are fixed to 10, leaving 8, 9, a or b.
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string_view("89ab").find(s[19]), std::string_view::npos);
    EXPECT_EQ(Uuid::parse(s).value(), id);
    seen.insert(s);
  }
  // 500 single ids plus 500 from the batch; a repeat within or across the two would shrink the
  // set.
  EXPECT_EQ(seen.size(), 1000u);
}

// The offset is subtracted, which can change the day or year: 00:30 at +0100 on 1 January becomes
// 23:30 on 31 December. Fractions come back with 0, 3, 6 or 9 digits, the shortest that fits, so
// .5 gives .500.
TEST(Timestamp, ReadAndWrittenBackInUtc) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00Z"},
      {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.500Z"},
      {"2024-05-01T10:00:00.000250Z", "2024-05-01T10:00:00.000250Z"},
      {"2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00.1234567891234Z", "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01t10:00:00z", "2024-05-01T10:00:00Z"},
      {"2024-05-01 10:00:00 UTC", "2024-05-01T10:00:00Z"},
      {"2024-01-01T00:30:00+0100", "2023-12-31T23:30:00Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
      {"2024-02-29T12:00:00-11:30", "2024-02-29T23:30:00Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59+00:00", "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    auto t = Timestamp::parse(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error();
    EXPECT_EQ(t->to_rfc3339(), c.out) << c.in;
  }
}

// A field outside its own range, such as month 13 or hour 24, gives a different reason from a day
// its month lacks, such as 31 April.
TEST(Timestamp, ParserReasons) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  const Case cases[] = {
      {"", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T10:00", "premature end of input"},
      {"2024-05-01T10:00:00", "premature end of input"},
      {"2024/05/01T10:00:00Z", "input contains invalid characters"},
      {"2024-05-01X10:00:00Z", "input contains invalid characters"},
      {"2024-05-01T10:00:00Zjunk", "trailing input"},
      {"2024-13-01T10:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T10:00:00+24:00", "input is out of range"},
      {"2023-02-29T10:00:00Z", "no possible date and time matching input"},
      {"2024-04-31T10:00:00Z", "no possible date and time matching input"},
  };
  for (const auto& c : cases) {
    auto r = Timestamp::parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
}

TEST(Timestamp, NowHasNanosecondsAndRoundTrips) {
  const Timestamp a = Timestamp::now();
  const auto text = a.to_rfc3339();
  // Equality needs the text to keep the full precision of the clock; a writer that stopped at
  // milliseconds would lose the finer digits.
  EXPECT_EQ(Timestamp::parse(text).value(), a);
  EXPECT_EQ(Timestamp::from_sys_time(a.to_sys_time()), a);
}

}  // namespace
}  // namespace pel::agents
