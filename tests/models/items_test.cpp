/*
 * Pins the JSON forms of GifItem and IndexedFolder: which texts are accepted, what is written
 * back, and how refusals are worded. Tables of cases go through read_both, which reads one text
 * directly and again by way of a parsed value, so both readers are held to the same answers.
 * item_json supplies a valid object for cases to extend. Errors from the text reader carry a
 * position, which without_position strips where only the wording matters.
 */
#include <gtest/gtest.h>

#include "agents/models/gif_item.hpp"
#include "agents/models/indexed_folder.hpp"
#include "model_test_support.hpp"

namespace pel::agents {
namespace {

using testing::read_both;
using testing::without_position;

constexpr std::string_view kId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// The eight required keys of an item, followed by `more` members.
std::string item_json(std::string_view more = "", std::string_view id = kId) {
  // The closing brace is held back until `more` is in, so `more` must be empty or begin with a
  // comma. Key order matters too, because tests compare this text directly with to_compact output.
  std::string s = "{\"id\":\"" + std::string(id) +
                  "\",\"file_path\":\"/g/a.gif\",\"file_name\":\"a.gif\",\"file_size\":10,"
                  "\"date_added\":\"2024-05-01T10:00:00Z\",\"title\":\"a\",\"tags\":[\"x\"],"
                  "\"usage_count\":2";
  s += more;
  s += "}";
  return s;
}

TEST(GifItem, FileTypeFromName) {
  // The name must end in `.webp`, in any letter case; a name that is nothing but the suffix still
  // counts.
  for (auto name : {"a.webp", "a.WEBP", "a.wEbP", "a.gif.webp", ".webp"}) {
    EXPECT_EQ(file_type_from_name(name), "webp") << name;
  }
  // Anything else answers gif, even `a.png`. `a.webp.gif` has the suffix in the wrong place,
  // `webp` lacks the dot, and the accented letter in `a.wébp` does not match a plain e.
  for (auto name : {"a.gif", "a.png", "a.webp.gif", "a.webpx", "a.", "webp", "", "a.wébp"}) {
    EXPECT_EQ(file_type_from_name(name), "gif") << name;
  }
  EXPECT_EQ(default_file_type(), "gif");
}

TEST(GifItem, NewItemIsWrittenWithElevenKeys) {
  const GifItem item = GifItem::create("/g/b.WebP", "b.WebP", 42, "b");
  EXPECT_EQ(item.file_type, "webp");
  EXPECT_FALSE(item.indexed);
  // Equal arguments still give different ids, so an id cannot be used to recognise the same path.
  EXPECT_NE(item.id, GifItem::create("/g/b.WebP", "b.WebP", 42, "b").id);
  EXPECT_EQ(item.id.bytes()[6] >> 4, 4);  // version 4
  // The id and date differ on each run, so they are taken from the item itself. The rest is fixed
  // text, which pins key order and shows that absent optional values leave no key behind.
  EXPECT_EQ(json::to_compact(item),
            "{\"id\":\"" + item.id.to_string() +
                "\",\"file_path\":\"/g/b.WebP\",\"file_name\":\"b.WebP\",\"file_size\":42,"
                "\"date_added\":\"" +
                item.date_added.to_rfc3339() +
                "\",\"title\":\"b\",\"tags\":[],\"usage_count\":0,\"file_type\":\"webp\","
                "\"is_sticker\":false,\"indexed\":false}");
}

TEST(GifItem, WithMetadataWritesOnlyThePresentValues) {
  const GifItem item =
      GifItem::with_metadata("/g/c.gif", "c.gif", 1, "c", 320, 240, std::nullopt, std::nullopt);
  const std::string out = json::to_compact(item);
  // The closing brace in the pattern proves these are the last keys. Items made this way are
  // already indexed, unlike those from create.
  EXPECT_NE(out.find("\"file_type\":\"gif\",\"width\":320,\"height\":240,\"is_sticker\":false,"
                     "\"indexed\":true}"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("frame_count"), std::string::npos);
}

TEST(GifItem, RequiredKeysAloneTakeTheDefaults) {
  auto r = read_both<GifItem>(item_json());
  ASSERT_TRUE(r.text) << r.text.error();
  ASSERT_TRUE(r.value) << r.value.error();
  EXPECT_EQ(*r.text, *r.value);
  EXPECT_EQ(r.text->file_type, "gif");
  EXPECT_FALSE(r.text->is_sticker);
  // A stored item without the key counts as indexed, although create starts new items with false.
  EXPECT_TRUE(r.text->indexed);
  // This tests presence, not value: has_transparency holding false would also fail here.
  EXPECT_FALSE(r.text->width || r.text->height || r.text->frame_count || r.text->duration_ms ||
               r.text->preview_path || r.text->preview_url || r.text->has_transparency);
  EXPECT_EQ(json::to_compact(*r.text),
            item_json(",\"file_type\":\"gif\",\"is_sticker\":false,\"indexed\":true"));
}

TEST(GifItem, ValuesReadAndWrittenBack) {
  struct Case {
    std::string more;     // members added to the required ones
    std::string written;  // what writing the item back appends after usage_count
  };
  const std::string tail = ",\"is_sticker\":false,\"indexed\":true";
  // A null optional reads as absent and its key disappears. 4294967295 is the largest u32 and must
  // survive. A stored file_type is kept as it stands, so `png` is not turned into gif. Unknown
  // keys are skipped however deeply they nest, and has_transparency set to false is still written
  // because it is present.
  const Case cases[] = {
      {",\"indexed\":false", ",\"file_type\":\"gif\",\"is_sticker\":false,\"indexed\":false"},
      {",\"width\":null", ",\"file_type\":\"gif\"" + tail},
      {",\"width\":4294967295", ",\"file_type\":\"gif\",\"width\":4294967295" + tail},
      {",\"file_type\":\"png\"", ",\"file_type\":\"png\"" + tail},
      {",\"favorite\":true,\"extra\":{\"a\":[1,{\"b\":null}]}", ",\"file_type\":\"gif\"" + tail},
      {",\"preview_path\":\"/p.png\",\"preview_url\":null,\"has_transparency\":false",
       ",\"file_type\":\"gif\",\"preview_path\":\"/p.png\",\"has_transparency\":false" + tail},
  };
  for (const auto& c : cases) {
    auto r = read_both<GifItem>(item_json(c.more));
    ASSERT_TRUE(r.text) << c.more << ": " << r.text.error();
    ASSERT_TRUE(r.value) << c.more << ": " << r.value.error();
    EXPECT_EQ(*r.text, *r.value) << c.more;
    EXPECT_EQ(json::to_compact(*r.text), item_json(c.written)) << c.more;
  }
  // Negative sizes and counts are kept.
  auto neg = json::from_text<GifItem>(
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","file_path":"p","file_name":"n","file_size":-1,"date_added":"2024-05-01T10:00:00Z","title":"t","tags":[],"usage_count":-5})");
  ASSERT_TRUE(neg) << neg.error();
  EXPECT_EQ(neg->file_size, -1);
  EXPECT_EQ(neg->usage_count, -5);
}

TEST(GifItem, Faults) {
  struct Case {
    std::string text;
    std::string message;  // both readers, position left aside
  };
  // Plain booleans refuse null although they may be left out. 4294967296 and 2147483648 are each
  // one past the top of u32 and i32. The one-key objects lack other required keys, yet the bad
  // value is what gets reported, because missing keys are looked for only after the members have
  // been read. The array message names all 18 fields, though fewer are enough to read.
  const Case cases[] = {
      {item_json(",\"indexed\":null"), "invalid type: null, expected a boolean"},
      {item_json(",\"is_sticker\":null"), "invalid type: null, expected a boolean"},
      {item_json(",\"width\":-1"), "invalid value: integer `-1`, expected u32"},
      {item_json(",\"height\":4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {item_json(",\"has_transparency\":1"), "invalid type: integer `1`, expected a boolean"},
      {"{\"file_size\":1.5}", "invalid type: floating point `1.5`, expected i64"},
      {"{\"usage_count\":2147483648}", "invalid value: integer `2147483648`, expected i32"},
      {"{\"tags\":[\"a\",1]}", "invalid type: integer `1`, expected a string"},
      {"{\"tags\":\"a\"}", "invalid type: string \"a\", expected a sequence"},
      {"{\"id\":7}", "invalid type: integer `7`, expected a formatted UUID string"},
      {"{\"id\":\"xyz\"}", "UUID parsing failed: invalid character: found `x` at 0"},
      {"{\"date_added\":\"2024-05-01\"}", "premature end of input"},
      {"{\"date_added\":false}",
       "invalid type: boolean `false`, expected an RFC 3339 formatted date and time string"},
      {"{\"file_path\":\"p\",\"file_name\":\"n\"}", "missing field `id`"},
      {"[]", "invalid length 0, expected struct GifItem with 18 elements"},
      {"true", "invalid type: boolean `true`, expected struct GifItem"},
      {"null", "invalid type: null, expected struct GifItem"},
  };
  for (const auto& c : cases) {
    auto r = read_both<GifItem>(c.text);
    ASSERT_FALSE(r.text) << c.text;
    ASSERT_FALSE(r.value) << c.text;
    EXPECT_EQ(without_position(r.text.error()), c.message) << c.text;
    EXPECT_EQ(r.value.error(), c.message) << c.text;
  }
}

TEST(GifItem, DuplicateAndMissingKeys) {
  // A repeated title fails even when both values are valid; only text can hold one.
  auto dup = json::from_text<GifItem>(item_json(",\"title\":\"b\""));
  ASSERT_FALSE(dup);
  EXPECT_EQ(without_position(dup.error()), "duplicate field `title`");
  auto missing = read_both<GifItem>(
      R"({"file_path":"p","file_name":"n","file_size":1,"date_added":"2024-05-01T10:00:00Z","tags":[],"usage_count":0})");
  ASSERT_FALSE(missing.text);
  // Both id and title are missing, and id is the one named. Column 109 is the closing brace, the
  // last character of the text, where the absence becomes known.
  EXPECT_EQ(missing.text.error(), "missing field `id` at line 1 column 109");
  EXPECT_EQ(missing.value.error(), "missing field `id`");
}

TEST(GifItem, IdFormsAreWrittenBackHyphenatedLowerCase) {
  for (std::string_view id :
       {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    auto r = json::from_text<GifItem>(item_json("", id));
    ASSERT_TRUE(r) << id << ": " << r.error();
    // Upper case, no hyphens, braces and the urn prefix are input spellings only; one id has one
    // written form.
    EXPECT_EQ(r->id.to_string(), kId);
  }
}

TEST(GifItem, ArrayForms) {
  // Values are given in the order the keys are written. The bracket stays open so that the cases
  // below can shorten or extend the list.
  const std::string eight =
      R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","/g/a.gif","a.gif",10,"2024-05-01T10:00:00Z","a",["x"],2)";
  auto r = read_both<GifItem>(eight + "]");
  ASSERT_TRUE(r.text) << r.text.error();
  ASSERT_TRUE(r.value) << r.value.error();
  EXPECT_EQ(*r.text, *json::from_text<GifItem>(item_json()));

  // The last comma stands before the usage count, so cutting there drops that one value and leaves
  // seven. Eight is the least that reads, and the reported length is the number found.
  auto seven = read_both<GifItem>(eight.substr(0, eight.rfind(',')) + "]");
  EXPECT_EQ(without_position(seven.text.error()),
            "invalid length 7, expected struct GifItem with 18 elements");
  EXPECT_EQ(seven.value.error(), "invalid length 7, expected struct GifItem with 18 elements");

  // Ten more values fill the remaining fields, 8 + 10 = 18. The numbers 1 to 4 differ so that a
  // shifted position would show: duration_ms must receive the 4.
  const std::string eighteen = eight + R"(,"gif",1,2,3,4,"p","u",true,false,true)";
  auto full = read_both<GifItem>(eighteen + "]");
  ASSERT_TRUE(full.text) << full.text.error();
  EXPECT_EQ(full.text->duration_ms, 4u);
  EXPECT_EQ(full.text->preview_url, "u");
  // The value reader can count its elements and reports 19, while the text reader only meets
  // something where the array should have closed.
  auto nineteen = read_both<GifItem>(eighteen + ",0]");
  EXPECT_EQ(without_position(nineteen.text.error()), "trailing characters");
  EXPECT_EQ(nineteen.value.error(), "invalid length 19, expected fewer elements in array");
}

TEST(IndexedFolder, FormsAndDefaults) {
  // An object without its closing brace, used as the start of both input and expected output. The
  // `.500` also checks that milliseconds are written back.
  const std::string head =
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","path":"/g","date_added":"2024-05-01T10:00:00.500Z")";
  struct Case {
    std::string in;
    std::string out;
  };
  // last_scan and error are written even when null, whereas display_name appears only when set,
  // and an empty string counts as set. Times are converted to UTC: 01:02:03 at +02:00 on 2 May
  // becomes 23:02:03 on 1 May. The array case has five values, since the sixth, display_name, may
  // be left off.
  const Case cases[] = {
      {head + "}", head + ",\"last_scan\":null,\"error\":null}"},
      {head + ",\"display_name\":null}", head + ",\"last_scan\":null,\"error\":null}"},
      {head + ",\"display_name\":\"\"}",
       head + ",\"last_scan\":null,\"error\":null,\"display_name\":\"\"}"},
      {head + ",\"last_scan\":\"2024-05-02T01:02:03+02:00\",\"error\":\"gone\",\"display_name\":"
              "\"G\"}",
       head + ",\"last_scan\":\"2024-05-01T23:02:03Z\",\"error\":\"gone\",\"display_name\":\"G\"}"},
      {R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","/g","2024-05-01T10:00:00.500Z",null,null])",
       head + ",\"last_scan\":null,\"error\":null}"},
  };
  for (const auto& c : cases) {
    auto r = read_both<IndexedFolder>(c.in);
    ASSERT_TRUE(r.text) << c.in << ": " << r.text.error();
    ASSERT_TRUE(r.value) << c.in << ": " << r.value.error();
    EXPECT_EQ(json::to_compact(*r.text), c.out);
    EXPECT_EQ(*r.text, *r.value);
  }
  // As keys, last_scan and error may be missing, but an array has to hold a place for each, so
  // four values are too few.
  auto four = read_both<IndexedFolder>(
      R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","/g","2024-05-01T10:00:00Z",null])");
  EXPECT_EQ(four.value.error(), "invalid length 4, expected struct IndexedFolder with 6 elements");
  EXPECT_EQ(without_position(four.text.error()),
            "invalid length 4, expected struct IndexedFolder with 6 elements");
  auto scalar = read_both<IndexedFolder>("\"/g\"");
  EXPECT_EQ(scalar.value.error(), "invalid type: string \"/g\", expected struct IndexedFolder");
}

TEST(Lists, EmptyAndFailingElements) {
  auto empty = read_both<std::vector<GifItem>>("[]");
  ASSERT_TRUE(empty.text && empty.value);
  EXPECT_TRUE(empty.text->empty());
  EXPECT_EQ(json::to_compact(*empty.text), "[]");
  EXPECT_EQ(json::to_indented(*empty.text), "[]");
  auto not_list = read_both<std::vector<IndexedFolder>>("{}");
  EXPECT_EQ(not_list.value.error(), "invalid type: map, expected a sequence");
  // One bad element fails the whole list, even after a valid item.
  auto bad_element = read_both<std::vector<GifItem>>("[" + item_json() + ",5]");
  EXPECT_EQ(bad_element.value.error(), "invalid type: integer `5`, expected struct GifItem");
}

}  // namespace
}  // namespace pel::agents
