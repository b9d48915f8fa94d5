#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace pel::json {
namespace {

struct Nested {
  std::vector<int> empty;
  std::vector<int> numbers;
  std::optional<std::string> absent;
  std::map<std::string, bool> flags;
  std::map<std::string, bool> no_flags;
};

void write_json(Writer& w, const Nested& n) {
  w.begin_object();
  w.member("empty", n.empty);
  w.member("numbers", n.numbers);
  w.member("absent", n.absent);
  w.member("flags", n.flags);
  w.member("no_flags", n.no_flags);
  w.end_object();
}

TEST(Writer, EscapesOnlyQuoteBackslashAndControlCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"/ é 😀 \u2028", "\"/ é 😀 \u2028\""},  // UTF-8 and slashes pass through
  };
  for (const auto& c : cases) EXPECT_EQ(to_compact(c.in), c.out) << c.in;
}

// The escape scan works 16 bytes at a time with a masked tail: every length and every place of
// an escaped byte must come out as the byte-by-byte rule says.
TEST(Writer, EscapesAtEveryPositionOfEveryLength) {
  const auto reference = [](const std::string& in) {
    std::string out = "\"";
    for (const unsigned char c : in) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  for (std::size_t len = 1; len <= 40; ++len) {
    for (std::size_t at = 0; at < len; ++at) {
      for (const char c : {'"', '\\', '\n', '\x01', '\x1f', ' ', '\x7f'}) {
        std::string in(len, 'a');
        in[at] = c;
        ASSERT_EQ(to_compact(in), reference(in)) << len << " " << at << " " << int(c);
      }
    }
  }
}

// ASCII text: the same value in bytes below 0x80 alone. The value is compared through another
// reader (as the page parses it); a text that is not valid UTF-8 reads as its lossy conversion.
TEST(Writer, AsciiTextEscapesEveryCharacterAboveAsciiAndKeepsTheValue) {
  struct Case {
    std::string in;
    std::string out;  // the written form, where it is worth spelling out
  };
  const Case cases[] = {
      {"plain q\"b\\ \n\x01", R"("plain q\"b\\ \n\u0001")"},
      {"caf\u00e9 \u00e5\u00e4\u00f6 \u00ff",
       R"("caf\u00e9 \u00e5\u00e4\u00f6 \u00ff")"},                         // Latin-1
      {"\u0100 \u20ac \u2028 \uffff", R"("\u0100 \u20ac \u2028 \uffff")"},  // BMP
      {"\U0001F642 \U0001F44D\U0001F3FD \U0010FFFF",
       R"("\ud83d\ude42 \ud83d\udc4d\ud83c\udffd \udbff\udfff")"},  // surrogate pairs
      {"a\xff b\xc3 c\xe2\x82 d\xed\xa0\x80", R"("a\ufffd b\ufffd c\ufffd d\ufffd\ufffd\ufffd")"},
      {"emoji:\U0001F642 at the end of a long enough text \u00e9", ""},
  };
  for (const auto& c : cases) {
    const std::string out = to_compact(c.in, Writer::Text::ascii);
    if (!c.out.empty()) {
      EXPECT_EQ(out, c.out) << c.in;
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char b) { return (b & 0x80) == 0; })) << out;
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), base::to_utf8_lossy(c.in)) << out;
    // Keys are written by the same rule.
    Writer w(Writer::Style::compact, 16, Writer::Text::ascii);
    w.begin_object();
    w.member(c.in, 1);
    w.end_object();
    const auto object = nlohmann::json::parse(std::move(w).take());
    EXPECT_EQ(object.begin().key(), base::to_utf8_lossy(c.in));
  }
  // Every length and place, through the 16-byte steps and the masked tail.
  const std::pair<std::string, std::string> inserts[] = {{"\u00e9", R"(\u00e9)"},
                                                         {"\U0001F642", R"(\ud83d\ude42)"},
                                                         {"\"", R"(\")"},
                                                         {"\xff", R"(\ufffd)"}};
  for (std::size_t len = 1; len <= 40; ++len) {
    for (std::size_t at = 0; at < len; ++at) {
      for (const auto& [c, escaped] : inserts) {
        std::string in(len, 'a');
        in.replace(at, 1, c);
        const std::string expected =
            "\"" + std::string(at, 'a') + escaped + std::string(len - at - 1, 'a') + "\"";
        ASSERT_EQ(to_compact(in, Writer::Text::ascii), expected) << len << " " << at;
      }
    }
  }
}

TEST(Writer, IntegersAndBooleans) {
  EXPECT_EQ(to_compact(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(to_compact(std::uint32_t{4294967295u}), "4294967295");
  EXPECT_EQ(to_compact(std::int32_t{-5}), "-5");
  EXPECT_EQ(to_compact(true), "true");
  EXPECT_EQ(to_compact(std::optional<int>{}), "null");
}

TEST(Writer, CompactAndIndentedLayouts) {
  const Nested n{{}, {1, 2}, std::nullopt, {{"a", true}}, {}};
  EXPECT_EQ(to_compact(n),
            R"({"empty":[],"numbers":[1,2],"absent":null,"flags":{"a":true},"no_flags":{}})");
  EXPECT_EQ(to_indented(n),
            "{\n"
            "  \"empty\": [],\n"
            "  \"numbers\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"absent\": null,\n"
            "  \"flags\": {\n"
            "    \"a\": true\n"
            "  },\n"
            "  \"no_flags\": {}\n"
            "}");
  EXPECT_EQ(to_indented(std::vector<std::vector<int>>{{}, {7}}), "[\n  [],\n  [\n    7\n  ]\n]");
}

TEST(Writer, DeepNestingIndentsPastTheSpaceTable) {
  Writer w(Writer::Style::indented);
  const int depth = 80;  // 158 spaces of indentation at the innermost level
  for (int i = 0; i < depth; ++i) w.begin_array();
  for (int i = 0; i < depth; ++i) w.end_array();
  const std::string out = std::move(w).take();
  EXPECT_NE(out.find("\n" + std::string(158, ' ') + "[]"), std::string::npos);
  EXPECT_EQ(out.back(), ']');
}

// Pieces of every size, down to one byte, cut the text anywhere: inside indentation, inside an
// escape run, inside a value longer than a piece. Joined, they are the text written whole.
TEST(Writer, TextHandedOverInPiecesIsTheWholeText) {
  std::vector<Nested> doc(40, Nested{{}, {1, -2, 300}, "tab\there \"quoted\"", {{"a", true}}, {}});
  doc[7].absent = std::string(5000, 'x') + "\n" + std::string(3000, '\x01') + "\xF0\x9F\x98\x80";
  const std::string whole = to_indented(doc);
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}, whole.size() * 2}) {
    std::string joined;
    std::size_t pieces = 0;
    write_indented(
        doc,
        [&](std::string_view part) {
          EXPECT_FALSE(part.empty());
          joined.append(part);
          ++pieces;
        },
        piece);
    EXPECT_EQ(joined, whole) << "pieces of " << piece;
    if (piece < whole.size()) {
      EXPECT_GT(pieces, 1u);
    }
  }
}

}  // namespace
}  // namespace pel::json
