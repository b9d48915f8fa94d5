/*
 * Checks how the whole library document is read and written: its defaults, required keys, older
 * spellings, enumerations, array form and full round trip. Most texts start from required(), a
 * small valid document that a case extends or edits. read_both then takes the text through both
 * readers, whose results must agree apart from positions and a few wordings. The indented default
 * document is compared with a fixture file, so a change in layout or in a default shows up there
 * first.
 */
#include "agents/models/snapshot.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model_test_support.hpp"

namespace pel::agents {
namespace {

using testing::read_both;
using testing::without_position;

// Binary mode keeps line endings as they are on disk, which the byte comparison depends on. A file
// that cannot be opened yields an empty string, so the comparison fails without an exception.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(PEL_FIXTURES_DIR) + "/snapshot/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The seven required members, with `more` appended inside the object.
std::string required(std::string_view more = "") {
  // Sort order, autoplay, query and filter all differ from the defaults, so a test can tell a
  // value that was read from one that was filled in. `more` has to bring its own leading comma.
  return R"({"version":"V2","indexed_folders":[],"gifs":[],"sort_preference":"NameAscending",)"
         R"("autoplay_enabled":false,"query":"cats","filter_mode":"Hidden")" +
         std::string(more) + "}";
}

TEST(Snapshot, DefaultDocumentIndentedByteForByte) {
  EXPECT_EQ(json::to_indented(GifLibrarySnapshot{}), fixture("default.json"));
  const std::string compact = json::to_compact(GifLibrarySnapshot{});
  // Only the start and end are compared here; the settings in between are left to the indented
  // comparison.
  EXPECT_TRUE(compact.starts_with(
      R"({"version":"V2","indexed_folders":[],"gifs":[],"sort_preference":"DateAddedDescending",)"
      R"("autoplay_enabled":true,"view_mode":"grid","view_preferences":{},"query":"","filter_mode":"All",)"
      R"("tag_colors":{},"settings":{"autostart_enabled":false,)"))
      << compact;
  // The two braces close duplicate_rules and then settings, so tag_sort_preference must be the
  // last key of the document.
  EXPECT_TRUE(compact.ends_with(R"("same_file_type":true}},"tag_sort_preference":"name"})"));
  auto back = json::from_text<GifLibrarySnapshot>(fixture("default.json"));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, GifLibrarySnapshot{});
}

TEST(Snapshot, RequiredKeysAloneTakeTheDefaults) {
  auto r = read_both<GifLibrarySnapshot>(required());
  ASSERT_TRUE(r.text) << r.text.error();
  ASSERT_TRUE(r.value) << r.value.error();
  EXPECT_EQ(*r.text, *r.value);
  // Only the four values that required() moves away from the defaults are set. Everything the text
  // leaves out has to equal a fresh snapshot.
  GifLibrarySnapshot expected;
  expected.sort_preference = SearchSortOption::NameAscending;
  expected.autoplay_enabled = false;
  expected.query = "cats";
  expected.filter_mode = {FilterMode::Kind::Hidden, ""};
  EXPECT_EQ(*r.text, expected);
}

TEST(Snapshot, EachMissingRequiredKeyIsNamed) {
  // keys and values are parallel: entry i of one belongs to entry i of the other, and both follow
  // the order in which the reader looks for missing keys.
  const char* keys[] = {"version",          "indexed_folders", "gifs",       "sort_preference",
                        "autoplay_enabled", "query",           "filter_mode"};
  const char* values[] = {"\"V2\"", "[]", "[]", "\"NameAscending\"", "true", "\"\"", "\"All\""};
  for (int left_out = 0; left_out < 7; ++left_out) {
    std::string doc = "{";
    for (int i = 0; i < 7; ++i) {
      if (i == left_out) continue;
      // More than the opening brace means a member is already there. Testing the loop index
      // instead would leave a stray comma when the first key is the one left out.
      if (doc.size() > 1) doc += ",";
      doc += "\"" + std::string(keys[i]) + "\":" + values[i];
    }
    doc += "}";
    auto r = read_both<GifLibrarySnapshot>(doc);
    EXPECT_EQ(r.value.error(), "missing field `" + std::string(keys[left_out]) + "`");
    EXPECT_EQ(without_position(r.text.error()), r.value.error());
  }
  // Five keys are missing here, and the first in field order is reported, not the first gap in the
  // text.
  auto several = read_both<GifLibrarySnapshot>(R"({"query":"","gifs":[]})");
  EXPECT_EQ(several.value.error(), "missing field `version`");
}

TEST(Snapshot, FoldersAlias) {
  const std::string folder =
      R"([{"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","path":"/g","date_added":"2024-05-01T10:00:00Z"}])";
  std::string doc = required();
  // The searched text `"indexed_folders":[]` is 20 characters long: 17 for the quoted key, one for
  // the colon and two for the brackets.
  doc.replace(doc.find("\"indexed_folders\":[]"), 20, "\"folders\":" + folder);
  auto r = read_both<GifLibrarySnapshot>(doc);
  ASSERT_TRUE(r.text) << r.text.error();
  ASSERT_EQ(r.text->indexed_folders.size(), 1u);
  EXPECT_EQ(*r.text, *r.value);
  const std::string out = json::to_compact(*r.text);
  // The older key is accepted only on reading; writing moves the document to the current name.
  EXPECT_NE(out.find("\"indexed_folders\":[{"), std::string::npos);
  EXPECT_EQ(out.find("\"folders\""), std::string::npos);

  // Both names fill one field, so giving both is a duplicate. The keys differ, so the parsed value
  // keeps both and the value reader sees the clash too.
  auto both = read_both<GifLibrarySnapshot>(required(",\"folders\":[]"));
  EXPECT_EQ(without_position(both.text.error()), "duplicate field `indexed_folders`");
  EXPECT_EQ(both.value.error(), "duplicate field `indexed_folders`");
  // The same key twice can only be seen in the text, so the value reader is not asked.
  auto twice = json::from_text<GifLibrarySnapshot>(required(",\"gifs\":[]"));
  EXPECT_EQ(without_position(twice.error()), "duplicate field `gifs`");
}

TEST(Snapshot, FieldFaults) {
  struct Case {
    std::string more;
    std::string message;  // both readers unless `text_only` is set
    std::string text_only = "";
  };
  // These fields may be left out but not set to null. view_preferences accepts two shapes and,
  // when neither fits, gives one general message instead of the cause. The number 5 as a sort
  // preference is worded differently by the two readers. The repeated language key has no message
  // for the value reader, because a parsed object holds a key only once.
  const Case cases[] = {
      {",\"view_mode\":null", "invalid type: null, expected a string"},
      {",\"settings\":null", "invalid type: null, expected struct AppSettings"},
      {",\"tag_colors\":null", "invalid type: null, expected a map"},
      {",\"tag_colors\":{\"a\":1}", "invalid type: integer `1`, expected a string"},
      {",\"tag_sort_preference\":\"most_used\"",
       "unknown variant `most_used`, expected one of `recent`, `name`, `most-used`"},
      {",\"tag_sort_preference\":\"Name\"",
       "unknown variant `Name`, expected one of `recent`, `name`, `most-used`"},
      {",\"tag_sort_preference\":5", "invalid type: integer `5`, expected string or map",
       "expected value"},
      {",\"view_preferences\":null", "data did not match any variant of untagged enum Compat"},
      {",\"view_preferences\":\"grid\"", "data did not match any variant of untagged enum Compat"},
      {",\"view_preferences\":{\"library\":5,\"x\":1}",
       "data did not match any variant of untagged enum Compat"},
      {",\"settings\":{\"language\":\"en\",\"language\":\"sv\"}", "", "duplicate field `language`"},
  };
  for (const auto& c : cases) {
    auto r = read_both<GifLibrarySnapshot>(required(c.more));
    ASSERT_FALSE(r.text) << c.more;
    EXPECT_EQ(without_position(r.text.error()), c.text_only.empty() ? c.message : c.text_only)
        << c.more;
    // An empty message leaves the value reader's answer unchecked.
    if (!c.message.empty()) {
      ASSERT_FALSE(r.value) << c.more;
      EXPECT_EQ(r.value.error(), c.message) << c.more;
    }
  }
}

TEST(Snapshot, Enumerations) {
  struct Case {
    std::string member;
    std::string message;  // empty: reads and is written back as `member`
    std::string written = "";
  };
  // A variant without content may be a bare name or a single-key map with null, and is written
  // back as the bare name. Tag and Folder carry a string, so the bare `Tag` is refused, as are
  // null and a number inside it. Conversely `All` takes nothing but null. An empty map and a map
  // with two keys fail in the same way.
  const Case cases[] = {
      {R"("version":"V1")", ""},
      {R"("version":"V3")", "unknown variant `V3`, expected `V1` or `V2`"},
      {R"("version":{"V1":null})", "", R"("version":"V1")"},
      {R"("filter_mode":"Stickers")", ""},
      {R"("filter_mode":{"Tag":"cats"})", ""},
      {R"("filter_mode":{"Folder":"/g"})", ""},
      {R"("filter_mode":{"All":null})", "", R"("filter_mode":"All")"},
      {R"("filter_mode":"Tag")", "invalid type: unit variant, expected newtype variant"},
      {R"("filter_mode":{"Tag":null})", "invalid type: null, expected a string"},
      {R"("filter_mode":{"Tag":1})", "invalid type: integer `1`, expected a string"},
      {R"("filter_mode":{"All":1})", "invalid type: integer `1`, expected unit"},
      {R"("filter_mode":"Everything")",
       "unknown variant `Everything`, expected one of `All`, `Recent`, `Favorites`, `Hidden`, "
       "`Tag`, `Folder`, `Stickers`"},
      {R"("filter_mode":{})", "invalid value: map, expected map with a single key"},
      {R"("filter_mode":{"All":null,"Recent":null})",
       "invalid value: map, expected map with a single key"},
      {R"("sort_preference":"UsageCountDescending")", ""},
  };
  for (const auto& c : cases) {
    // The key keeps its quotes, as in `"filter_mode"`, so the search cannot match a longer key
    // that merely contains the name.
    const std::string key = c.member.substr(0, c.member.find(':'));
    std::string doc = required();
    // Replace the required member of the same key, or add the member.
    const auto at = doc.find(key + ":");
    if (at != std::string::npos) {
      // The old value ends at the next comma or closing brace. This holds because the values
      // replaced here are simple strings; a nested object or a list with commas would be cut in
      // the middle. For `"version":"V2"` the comma after it stays in place.
      const auto end = doc.find_first_of(",}", doc.find(':', at) + 1);
      doc.replace(at, end - at, c.member);
    } else {
      doc.insert(doc.size() - 1, "," + c.member);
    }
    auto r = read_both<GifLibrarySnapshot>(doc);
    if (c.message.empty()) {
      ASSERT_TRUE(r.text) << c.member << ": " << r.text.error();
      ASSERT_TRUE(r.value) << c.member << ": " << r.value.error();
      EXPECT_EQ(*r.text, *r.value);
      const std::string out = json::to_compact(*r.text);
      // An empty `written` means the member comes back exactly as it was given.
      const std::string want = c.written.empty() ? c.member : c.written;
      EXPECT_NE(out.find(want), std::string::npos) << out;
    } else {
      ASSERT_FALSE(r.text) << c.member;
      ASSERT_FALSE(r.value) << c.member;
      EXPECT_EQ(without_position(r.text.error()), c.message) << c.member;
      EXPECT_EQ(r.value.error(), c.message) << c.member;
    }
  }
}

TEST(Snapshot, ViewPreferencesCurrentAndOlderForms) {
  const ViewModePreferences grid{};
  const ViewModePreferences list{"list", {"name", "size"}};
  struct Case {
    std::string value;
    ViewPreferences expected;
  };
  // The current form, a map from any key to a preferences record, is tried first; `{}` and `[]`
  // both count as a default record, so tags and folders keep their names. If one value does not
  // fit, as with `"other":1`, the older form is tried: it takes library, ignores unknown keys and
  // fills the three `__` entries. An array is read as the older form by position. In
  // `["list",[],1]` the third value is too many for a record, so that map falls back as well.
  const Case cases[] = {
      {"{}", {}},
      {"[]", {{"__library_default", grid}, {"__tag_default", grid}, {"__folder_default", grid}}},
      {R"({"library":{"view_mode":"list","list_columns":["name","size"]},"tags":{},"folders":[]})",
       {{"library", list}, {"tags", grid}, {"folders", grid}}},
      {R"({"library":{"view_mode":"list","list_columns":["name","size"]},"other":1})",
       {{"__library_default", list}, {"__tag_default", grid}, {"__folder_default", grid}}},
      {R"({"v":{"view_mode":5}})",
       {{"__library_default", grid}, {"__tag_default", grid}, {"__folder_default", grid}}},
      {R"({"v":["list",["name","size"]]})", {{"v", list}}},
      {R"({"v":["list",[],1]})",
       {{"__library_default", grid}, {"__tag_default", grid}, {"__folder_default", grid}}},
      {R"([["list",["name","size"]]])",
       {{"__library_default", list}, {"__tag_default", grid}, {"__folder_default", grid}}},
  };
  for (const auto& c : cases) {
    auto r = read_both<GifLibrarySnapshot>(required(",\"view_preferences\":" + c.value));
    ASSERT_TRUE(r.text) << c.value << ": " << r.text.error();
    ASSERT_TRUE(r.value) << c.value << ": " << r.value.error();
    EXPECT_EQ(r.text->view_preferences, c.expected) << c.value;
    EXPECT_EQ(r.value->view_preferences, c.expected) << c.value;
  }
  // A malformed value keeps the reader's own syntax error and its position.
  const std::string doc = required(",\"view_preferences\":{\"a\" 1}");
  auto bad = json::from_text<GifLibrarySnapshot>(doc);
  ASSERT_FALSE(bad);
  // find counts from zero and columns from one. In the fragment the 1 stands at offset 5, where
  // the colon was expected, so its column is the fragment's start plus 5 plus 1.
  EXPECT_EQ(bad.error(),
            "expected `:` at line 1 column " + std::to_string(doc.find("{\"a\" 1}") + 6));
}

TEST(Snapshot, ArrayForms) {
  // Nine values reach filter_mode, the last required field in written order, so the three after it
  // take their defaults.
  const std::string nine = R"("V1",[],[],"NameAscending",true,"list",{},"q","Recent")";
  auto r = read_both<GifLibrarySnapshot>("[" + nine + "]");
  ASSERT_TRUE(r.text) << r.text.error();
  ASSERT_TRUE(r.value) << r.value.error();
  EXPECT_EQ(r.text->version, Version::V1);
  EXPECT_EQ(r.text->view_mode, "list");
  EXPECT_EQ(r.text->tag_sort_preference, TagSortOption::Name);
  EXPECT_EQ(*r.text, *r.value);

  struct Case {
    std::string elements;
    std::size_t position;
  };
  // The position is that of the first required field without a value, not the number of values
  // given. Five values leave view_mode and view_preferences at places 5 and 6, which have
  // defaults, so the failure comes at query, place 7. With eight values query is filled and
  // filter_mode, place 8, is the one missing.
  const Case short_cases[] = {
      {R"("V1",[],[])", 3},
      {R"("V1",[],[],"NameAscending",true)", 7},
      {R"("V1",[],[],"NameAscending",true,"grid")", 7},
      {R"("V1",[],[],"NameAscending",true,"grid",{})", 7},
      {R"("V1",[],[],"NameAscending",true,"grid",{},"q")", 8},
  };
  for (const auto& c : short_cases) {
    auto s = read_both<GifLibrarySnapshot>("[" + c.elements + "]");
    const std::string want = "invalid length " + std::to_string(c.position) +
                             ", expected struct GifLibrarySnapshot with 12 elements";
    EXPECT_EQ(s.value.error(), want) << c.elements;
    EXPECT_EQ(without_position(s.text.error()), want) << c.elements;
  }
  // The empty array stands for the settings, which read from it as all defaults. The sort value
  // differs from the default, so it proves that the twelfth place was read.
  const std::string twelve = nine + R"(,{},[],"most-used")";
  auto full = read_both<GifLibrarySnapshot>("[" + twelve + "]");
  ASSERT_TRUE(full.text) << full.text.error();
  EXPECT_EQ(full.text->tag_sort_preference, TagSortOption::MostUsed);
  auto thirteen = read_both<GifLibrarySnapshot>("[" + twelve + ",0]");
  EXPECT_EQ(without_position(thirteen.text.error()), "trailing characters");
  EXPECT_EQ(thirteen.value.error(), "invalid length 13, expected fewer elements in array");
}

TEST(Snapshot, TextAroundTheDocument) {
  // Whitespace is allowed on either side of the document, but nothing else may follow it: not a
  // second value, and not the start of a comment.
  EXPECT_TRUE(json::from_text<GifLibrarySnapshot>(" \n" + required() + " \t\r\n"));
  for (std::string tail : {"x", "{}", "0", "//"}) {
    auto r = json::from_text<GifLibrarySnapshot>(required() + " " + tail);
    ASSERT_FALSE(r) << tail;
    EXPECT_EQ(without_position(r.error()), "trailing characters");
  }
  // Empty text and text of only whitespace fail alike, so a blank file is an error and does not
  // become a default document.
  for (std::string blank : {"", "  \n"}) {
    auto r = json::from_text<GifLibrarySnapshot>(blank);
    ASSERT_FALSE(r);
    EXPECT_EQ(without_position(r.error()), "EOF while parsing a value");
  }
  auto wrong = read_both<GifLibrarySnapshot>("\"library\"");
  EXPECT_EQ(wrong.value.error(),
            "invalid type: string \"library\", expected struct GifLibrarySnapshot");
}

TEST(Snapshot, FullDocumentRoundTripsThroughBothForms) {
  GifLibrarySnapshot s;
  s.version = Version::V1;
  s.indexed_folders.push_back({Uuid::new_v4(), "/g", Timestamp(1714557600, 500'000'000),
                               Timestamp(1714557601, 0), std::nullopt, "Gifs"});
  // Quotes in the name and a newline in the title must be escaped when written and restored when
  // read.
  GifItem item = GifItem::with_metadata("/g/a \"b\".gif", "a \"b\".gif", 12, "t\n", 1, 2, 3, 4);
  // Letters outside ASCII, here and in the tag colours below, must come back unchanged.
  item.tags = {"favorite", "ÿ"};
  item.preview_path = "/p/x.png";
  item.has_transparency = true;
  // The second item is the bare case: zero size, empty title, no optional values and not indexed.
  s.gifs = {item, GifItem::create("/g/c.webp", "c.webp", 0, "")};
  s.view_preferences = {{"k", {"list", {"a"}}}, {"j", {}}};
  s.filter_mode = FilterMode::folder("/g");
  s.tag_colors = {{"favorite", "emoji:⭐"}, {"x", ""}};
  s.settings.language = "sv";
  s.settings.update_mode = UpdateMode::Automatic;
  s.settings.duplicate_rules.same_fps = true;
  s.tag_sort_preference = TagSortOption::Recent;
  // Each result is compared with the original record as well, so a loss shared by both readers
  // would still be noticed.
  for (const std::string& text : {json::to_indented(s), json::to_compact(s)}) {
    auto r = read_both<GifLibrarySnapshot>(text);
    ASSERT_TRUE(r.text) << r.text.error();
    ASSERT_TRUE(r.value) << r.value.error();
    EXPECT_EQ(*r.text, s);
    EXPECT_EQ(*r.value, s);
  }
}

}  // namespace
}  // namespace pel::agents
