/*
 * Checks a table-driven JSON reader and the values it yields. Rec and Tagged each have a constexpr
 * Record table, and their read_json and write_json overloads hand it to read_record and
 * write_record, so one description serves both directions. Input becomes a record straight from
 * text, through a parsed value, or from text with the value reader's answers. Faults come back as
 * strings and are mostly compared whole, position included. Syntax, number range, nesting and
 * repeated keys are tested mainly through parse_value.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace pel::json {
namespace {

// A small record with one field of each kind of need.
struct Rec {
  std::string name;
  std::int32_t n = 0;
  // A missing key and null both read as no value, while -1 is refused because the target is
  // unsigned.
  std::optional<std::uint32_t> w;
  bool flag = true;
};

// Entry order fixes both the order of written keys and the positions in the array form, so
// ["a",1,null] fills name, n and w. The alias count is accepted on reading, while writing uses n
// and a duplicate fault names n.
constexpr Record kRec{
    "Rec",
    field<&Rec::name>("name"),
    field<&Rec::n>("n", {.alias = "count"}),
    field<&Rec::w>("w", {.need = Need::optional}),
    field<&Rec::flag>("flag", {.need = Need::defaulted}),
};

Status read_json(Source& src, Rec& out) { return read_record(src, out, kRec); }
void write_json(Writer& w, const Rec& r) { write_record(w, r, kRec); }

// Success becomes the word ok, so a single string comparison covers both accepted input and the
// exact fault.
std::string text_error(std::string_view text) {
  auto r = from_text<Rec>(text);
  return r ? "ok" : r.error();
}

// The prefix keeps a parse failure apart from a record fault, so malformed text in a case cannot
// match an expected record message.
std::string value_error(std::string_view text) {
  auto parsed = parse_value(text);
  if (!parsed) return "unparsable: " + parsed.error();
  auto r = from_value<Rec>(*parsed);
  return r ? "ok" : r.error();
}

// Text faults carry a position, value faults have none. In {"name":"a","name":"b","n":1} the
// second key ends at column 18 and the text reader stops there, but parsing has already merged the
// two names, so the value reader accepts it. n and count stay distinct keys in a parsed value, so
// both readers see that clash.
TEST(Reader, RecordFaultsFromTextAndFromParsedValue) {
  struct Case {
    std::string_view text;
    std::string_view from_text;
    std::string_view from_value;
  };
  // An array may stop before flag, which is defaulted, but not before w: optional excuses a
  // missing key, not a missing element. An exponent makes a number floating point even when it is
  // whole, so 1e2 is refused for i32 by type, whereas 2147483648 has the right kind and fails on
  // range.
  const Case cases[] = {
      {R"({"name":"a","n":1})", "ok", "ok"},
      {R"({"name":"a","count":1,"x":{"deep":[1,{"y":null}]},"z":[]})", "ok", "ok"},
      {R"({"n":1})", "missing field `name` at line 1 column 7", "missing field `name`"},
      {R"({"flag":false})", "missing field `name` at line 1 column 14", "missing field `name`"},
      {R"({"name":"a","name":"b","n":1})", "duplicate field `name` at line 1 column 18", "ok"},
      {R"({"name":"a","n":1,"count":2})", "duplicate field `n` at line 1 column 25",
       "duplicate field `n`"},
      {R"(["a"])", "invalid length 1, expected struct Rec with 4 elements at line 1 column 5",
       "invalid length 1, expected struct Rec with 4 elements"},
      {R"(["a",1])", "invalid length 2, expected struct Rec with 4 elements at line 1 column 7",
       "invalid length 2, expected struct Rec with 4 elements"},
      {R"(["a",1,null])", "ok", "ok"},
      {R"(["a",1,null,true,5])", "trailing characters at line 1 column 18",
       "invalid length 5, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Rec at line 1 column 1",
       "invalid type: integer `5`, expected struct Rec"},
      {R"("x")", "invalid type: string \"x\", expected struct Rec at line 1 column 3",
       "invalid type: string \"x\", expected struct Rec"},
      {R"({"name":"a","n":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 26",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"name":"a","n":1.5})",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 19",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"name":"a","n":1e2})",
       "invalid type: floating point `100.0`, expected i32 at line 1 column 19",
       "invalid type: floating point `100.0`, expected i32"},
      {R"({"name":null,"n":1})", "invalid type: null, expected a string at line 1 column 12",
       "invalid type: null, expected a string"},
      {R"({"name":"a","n":1,"w":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 24",
       "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","n":1,"w":[1]})", "invalid type: sequence, expected u32 at line 1 column 22",
       "invalid type: sequence, expected u32"},
      {R"({"name":"a","n":1,"flag":null})",
       "invalid type: null, expected a boolean at line 1 column 29",
       "invalid type: null, expected a boolean"},
      {R"({"name":"a\"\n","n":1})", "ok", "ok"},
      // The text reader reports the first fault in the text, the value reader the one under
      // the alphabetically first key.
      {R"({"w":"x","name":5})", "invalid type: string \"x\", expected u32 at line 1 column 8",
       "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error(c.text), c.from_text) << c.text;
    EXPECT_EQ(value_error(c.text), c.from_value) << c.text;
    // Read straight from the text in place of the parsed value: the value reader's answer.
    auto as_value = from_text_as_value<Rec>(c.text);
    EXPECT_EQ(as_value ? "ok" : as_value.error(), c.from_value) << c.text;
  }
}

// A record for the writer's rules on absent values and a field with a reader of its own.
struct Tagged {
  std::vector<std::string> tags;
  std::optional<std::string> note;    // left out when absent
  std::optional<std::string> source;  // written as null when absent
  friend bool operator==(const Tagged&, const Tagged&) = default;
};

// Runs the ordinary list reader first and passes its fault on unchanged, then raises the letters
// in place, so ["x","y"] becomes X and Y. Bytes outside a to z are left alone, which keeps
// multi-byte UTF-8 characters intact.
Status read_upper(Source& src, std::vector<std::string>& out) {
  if (auto st = read_json(src, out); !st) return st;
  for (auto& tag : out)
    for (char& c : tag) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return {};
}

constexpr Record kTagged{
    "Tagged",
    field<&Tagged::tags, &read_upper>("tags"),
    field<&Tagged::note>("note", {.need = Need::defaulted, .absent = Absent::omit}),
    field<&Tagged::source>("source", {.need = Need::optional}),
};

Status read_json(Source& src, Tagged& out) { return read_record(src, out, kTagged); }
void write_json(Writer& w, const Tagged& t) { write_record(w, t, kTagged); }

// The length in the fault for a short array is the index of the first element that cannot be
// defaulted, not the number present: [["x"]] holds one element, note at index 1 is defaulted, and
// source at index 2 gives length 2.
TEST(Reader, OneTableWritesAndReadsARecord) {
  EXPECT_EQ(to_compact(Rec{"a", 1, std::nullopt, true}),
            R"({"name":"a","n":1,"w":null,"flag":true})");
  EXPECT_EQ(to_compact(Tagged{{"a"}, std::nullopt, std::nullopt}),
            R"({"tags":["a"],"source":null})");
  EXPECT_EQ(to_indented(Tagged{{}, "n", "s"}),
            "{\n  \"tags\": [],\n  \"note\": \"n\",\n  \"source\": \"s\"\n}");

  auto read = from_text<Tagged>(R"({"source":null,"tags":["x","y"]})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (Tagged{{"X", "Y"}, std::nullopt, std::nullopt}));
  auto array = from_text<Tagged>(R"([["x"],"n","s"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, (Tagged{{"X"}, "n", "s"}));
  // A defaulted field before one without a default still needs its element.
  EXPECT_EQ(from_text<Tagged>(R"([["x"]])").error(),
            "invalid length 2, expected struct Tagged with 3 elements at line 1 column 7");
  EXPECT_EQ(from_text<Tagged>(R"({"tags":[],"tags":[]})").error(),
            "duplicate field `tags` at line 1 column 17");
}

TEST(Reader, ReadsValuesOfEveryField) {
  auto r = from_text<Rec>(
      " {\"w\": 7, \"name\": \"caf\\u00e9 \\ud83d\\ude00\", \"count\": -3, \"flag\": false}\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "café 😀");
  EXPECT_EQ(r->n, -3);
  EXPECT_EQ(r->w, 7u);
  EXPECT_FALSE(r->flag);
}

TEST(Reader, SyntaxFaultsWithPositions) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[nul", "EOF while parsing a value at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "unexpected end of hex escape at line 1 column 6"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[-]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{\n  \"a\": [\n    x", "expected value at line 3 column 5"},
      {"[\n", "EOF while parsing a list at line 2 column 0"},
  };
  for (const auto& c : cases) {
    auto r = parse_value(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

// 18446744073709551615 is the largest unsigned 64-bit value and stays an integer, while one more
// becomes a double. In the record the oversized number is therefore refused for its type, not its
// range, which is why that message shows a rounded floating point value.
TEST(Reader, NumbersKeepTheirKinds) {
  auto v = parse_value(
      "[0, -0, 18446744073709551615, 18446744073709551616, -9223372036854775808, 1e-400]");
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_TRUE((*v)[1].is_number_float());  // -0 is not an integer to the reference reader
  EXPECT_EQ((*v)[2].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE((*v)[3].is_number_float());
  EXPECT_EQ((*v)[4].get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ((*v)[5].get<double>(), 0.0);
  auto big = from_text<Rec>(R"({"name":"a","n":18446744073709551616})");
  ASSERT_FALSE(big);
  EXPECT_EQ(
      big.error(),
      "invalid type: floating point `18446744073709552000.0`, expected i32 at line 1 column 36");
}

// One rule for every spelling of a number, by its value: beyond the double range in magnitude is
// out of range, too small to tell from zero reads as zero (keeping its sign); an exponent of any
// length counts by its value.
TEST(Reader, NumbersBeyondTheDoubleRangeAreJudgedByTheirValue) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiniest = std::numeric_limits<double>::denorm_min();
  const std::string zeros_308(308, '0');
  struct Case {
    std::string text;
    std::optional<double> value;  // none: out of range
  };
  // Point and exponent are judged together: 0.17976931348623157e309 is the largest double although
  // its exponent exceeds 308, while 0.18e309 equals 1.8e308 and is too large. At the small end
  // 2e-324 is below half of the tiniest double and rounds to zero. A zero mantissa gives zero
  // whatever the exponent.
  const Case cases[] = {
      {"1.7976931348623157e308", kMax},
      {"1.7976931348623158e308", kMax},  // rounds down to the largest double
      {"17976931348623157e292", kMax},
      {"0.17976931348623157e309", kMax},
      {"0.00017976931348623157e312", kMax},
      {"-1.7976931348623157e308", -kMax},
      {"1" + zeros_308, 1e308},
      {"1.8e308", std::nullopt},
      {"-1.8e308", std::nullopt},
      {"0.18e309", std::nullopt},
      {"5e308", std::nullopt},
      {"1e400", std::nullopt},
      {"0.5e309", std::nullopt},
      {"0.1e401", std::nullopt},
      {"-0.2e999", std::nullopt},
      {"0.0000000000000000000000000001e337", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
      {"1" + zeros_308 + "0", std::nullopt},
      {"1" + zeros_308 + "0.5", std::nullopt},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775808.0},
      {"4.9e-324", kTiniest},
      {"2e-324", 0.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"10e-325", 0.0},
      {"1e-99999999999999999999", 0.0},
      {"-1e-99999999999999999999", -0.0},
      {"1000000000e-99999999999999999999", 0.0},
      {"0e99999999999999999999", 0.0},
      {"0.000e400", 0.0},
      {"1e+00000000000000000000001", 10.0},
      {"1E-00000000000000000000001", 0.1},
      {"0.001e3", 1.0},
  };
  for (const Case& c : cases) {
    auto v = parse_value(c.text);
    // The fault sits at the last character, since the text is the number alone and is read to its
    // end before being judged.
    if (!c.value) {
      EXPECT_EQ(v ? "read " + v->dump() : v.error(),
                "number out of range at line 1 column " + std::to_string(c.text.size()))
          << c.text;
      continue;
    }
    if (!v || !v->is_number_float()) {
      ADD_FAILURE() << c.text << ": " << (v ? v->dump() : v.error());
      continue;
    }
    const double read = v->get<double>();
    EXPECT_EQ(read, *c.value) << c.text;
    // -0.0 == 0.0 holds, so the comparison above cannot tell a lost sign; -1e-400 needs this
    // check.
    EXPECT_EQ(std::signbit(read), std::signbit(*c.value)) << c.text;
  }
  // The same rule inside a document, where the number's end is its position.
  auto inside = parse_value("[1e-99999999999999999999, 0.5e309]");
  ASSERT_FALSE(inside);
  // The first number falls to zero and raises no fault, so the error belongs to the second, which
  // ends at column 33.
  EXPECT_EQ(inside.error(), "number out of range at line 1 column 33");
}

TEST(Reader, DepthLimitCountsArraysAndObjectsTogether) {
  // Even levels are arrays and odd ones objects, closed in reverse: nested(3) is [{"k":[]}]. An
  // even count ends in an object with no value after its key, so nested(128) gives the expected
  // message only if the limit is checked on opening a level, before that value is missed.
  const auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += i % 2 ? "{\"k\":" : "[";
    for (int i = levels - 1; i >= 0; --i) s += i % 2 ? "}" : "]";
    return s;
  };
  EXPECT_TRUE(parse_value(nested(127)));
  auto deep = parse_value(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().substr(0, 24), "recursion limit exceeded");
  // A skipped member obeys the same limit.
  std::string rec =
      R"({"name":"a","n":1,"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  auto skipped = from_text<Rec>(rec);
  ASSERT_FALSE(skipped);
  // The record itself is one level, so 127 arrays inside it reach 128. The text before them takes
  // 22 columns, and 22 + 127 = 149 is the bracket that crosses the limit.
  EXPECT_EQ(skipped.error(), "recursion limit exceeded at line 1 column 149");
  // Very deep input fails cleanly instead of exhausting the stack.
  EXPECT_FALSE(parse_value(std::string(1'000'000, '[')));
}

TEST(Reader, ParsedValueKeepsTheLaterOfRepeatedKeys) {
  auto v = parse_value(R"({"a":1,"a":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 2);
}

}  // namespace
}  // namespace pel::json
