/*
 * Checks the JSON forms of the settings record and of the records passed to and from callers, and
 * then that size_hint is large enough for big answers. Settings have a default for every field, so
 * they read from an empty object or a short array, while the exchange records insist on their
 * required fields. Case tables run through read_both to compare the text and value readers. In
 * those tables an empty message means that the case must read.
 */
#include <gtest/gtest.h>

#include "agents/models/exchange.hpp"
#include "agents/models/settings.hpp"
#include "agents/models/snapshot.hpp"
#include "model_test_support.hpp"

namespace pel::agents {
namespace {

using testing::read_both;
using testing::without_position;

TEST(AppSettings, EmptyObjectIsTheDefaultRecord) {
  auto r = read_both<AppSettings>("{}");
  ASSERT_TRUE(r.text && r.value);
  EXPECT_EQ(*r.text, AppSettings{});
  // Pins every default and the key order. Unlike a GifItem, the settings record writes its absent
  // values, such as language, as null instead of dropping the key.
  EXPECT_EQ(
      json::to_compact(AppSettings{}),
      R"({"autostart_enabled":false,"disable_lazy_loading":false,"search_shortcut":"Cmd+F",)"
      R"("update_mode":"Manual","language":null,"emoji_skin_tone":"Light",)"
      R"("hide_stickers_from_all":false,"gif_hover_delay_ms":0,"giphy_api_key":null,)"
      R"("duplicate_rules":{"similar_file_name":false,"same_frames":true,"same_fps":false,)"
      R"("same_dimensions":true,"same_length":true,"same_file_size":true,"same_file_type":true}})");
}

TEST(AppSettings, ValuesAndFaults) {
  struct Case {
    std::string text;
    std::string message;  // empty: reads
  };
  // Text settings refuse null, but language is optional and takes it. Variant names match by exact
  // case, and a variant may also come as a map with a single key and null. A number with a
  // fraction or an exponent is a floating point value, so `1e3` is refused although it equals
  // 1000. Arrays may stop early, since each field has a default, but the record has ten fields and
  // an eleventh value is too many.
  const Case cases[] = {
      {R"({"language":null})", ""},
      {R"({"search_shortcut":""})", ""},
      {R"({"search_shortcut":null})", "invalid type: null, expected a string"},
      {R"({"update_mode":"manual"})", "unknown variant `manual`, expected `Automatic` or `Manual`"},
      {R"({"emoji_skin_tone":"Pale"})",
       "unknown variant `Pale`, expected one of `Light`, `MediumLight`, `Medium`, `MediumDark`, "
       "`Dark`"},
      {R"({"emoji_skin_tone":{"Dark":null}})", ""},
      {R"({"emoji_skin_tone":{"Dark":null,"Light":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"gif_hover_delay_ms":4294967295})", ""},
      {R"({"gif_hover_delay_ms":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"gif_hover_delay_ms":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"gif_hover_delay_ms":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"gif_hover_delay_ms":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"newer_setting":{"x":[1]}})", ""},
      {"[]", ""},
      {"[true]", ""},
      {"[false,false,\"\",\"Manual\",null,\"Light\",false,0,null,{},1]",
       "invalid length 11, expected fewer elements in array"},
      {"\"x\"", "invalid type: string \"x\", expected struct AppSettings"},
      {R"({"duplicate_rules":5})", "invalid type: integer `5`, expected struct DuplicateRules"},
  };
  for (const auto& c : cases) {
    auto r = read_both<AppSettings>(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(r.text) << c.text << ": " << r.text.error();
      ASSERT_TRUE(r.value) << c.text << ": " << r.value.error();
      EXPECT_EQ(*r.text, *r.value);
      // Written back, read again: the same record, and no unknown key survives.
      auto again = json::from_text<AppSettings>(json::to_indented(*r.text));
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *r.text);
      EXPECT_EQ(json::to_compact(*r.text).find("newer_setting"), std::string::npos);
    } else {
      ASSERT_FALSE(r.value) << c.text;
      EXPECT_EQ(r.value.error(), c.message) << c.text;
      // In this table the length message comes only from the array that is too long. The value
      // reader knows the count, while the text reader finds extra text where the bracket should
      // be, so their wording differs.
      if (c.message.starts_with("invalid length")) {
        EXPECT_EQ(without_position(r.text.error()), "trailing characters");
      } else {
        EXPECT_EQ(without_position(r.text.error()), c.message) << c.text;
      }
    }
  }
  // Array values fill the fields in written order, so a lone true lands on the first one.
  EXPECT_TRUE(json::from_text<AppSettings>("[true]")->autostart_enabled);
  EXPECT_EQ(json::from_text<AppSettings>(R"({"emoji_skin_tone":{"Dark":null}})")->emoji_skin_tone,
            EmojiSkinTone::Dark);
}

TEST(DuplicateRules, MissingSwitchesKeepTheirOwnDefaults) {
  auto only_fps = json::from_text<DuplicateRules>(R"({"same_fps":true})");
  ASSERT_TRUE(only_fps);
  // Only the third switch departs from the defaults, which are false, true, false and then four
  // times true. Reading a partial object must not reset the others to false.
  EXPECT_EQ(*only_fps, (DuplicateRules{false, true, true, true, true, true, true}));
  EXPECT_EQ(*json::from_text<DuplicateRules>("{}"), DuplicateRules{});
  // There are seven switches, so the eighth value is one too many.
  auto eight = read_both<DuplicateRules>("[true,true,true,true,true,true,true,true]");
  EXPECT_EQ(eight.value.error(), "invalid length 8, expected fewer elements in array");
}

TEST(Exchange, WrittenForms) {
  // An empty folder stays an empty string, and only the absent file becomes null; the two must
  // remain distinguishable.
  EXPECT_EQ(json::to_compact(IndexingProgress{1, 3, "", std::nullopt}),
            R"({"current_count":1,"total_count":3,"current_folder":"","current_file":null})");
  // Empty lists are still written, so a reader finds all four change lists even when nothing
  // changed.
  EXPECT_EQ(json::to_compact(IndexSyncResult{}),
            R"({"items":[],"changes":{"added":[],"removed":[],"moved":[],"updated":[]}})");
  const Uuid id = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
  EXPECT_EQ(json::to_compact(MovedGif{id, "/a", "/b"}),
            R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","from_path":"/a","to_path":"/b"})");
  EXPECT_EQ(
      json::to_compact(ExternalSearchResult{{}, "cats", "giphy", std::nullopt, std::nullopt}),
      R"({"items":[],"query":"cats","provider":"giphy","total_count":null,"next_page_token":null})");
  EXPECT_EQ(json::to_compact(std::vector<ExternalProviderStatus>{{"giphy", true, true}}),
            R"([{"name":"giphy","configured":true,"requires_auth":true}])");

  // Ids are random, so the expected text is built from the items themselves: the ids in the order
  // given, joined by a colon.
  GifItem a = GifItem::create("/a.gif", "a.gif", 1, "a");
  GifItem b = GifItem::create("/b.gif", "b.gif", 1, "b");
  EXPECT_EQ(duplicate_group_id({a, b}), a.id.to_string() + ":" + b.id.to_string());
}

TEST(Exchange, ExternalGifItemReadsAndRoundTrips) {
  const ExternalGifItem full{
      "x1", "giphy",          "Cat",         "https://g/x1.gif", "https://g/p.gif", 200,
      100,  {"cat", "funny"}, "https://g/x1"};
  // The opposite extreme of `full`: every optional value is absent, while the title and the tags
  // are present but empty.
  const ExternalGifItem bare{"x2",         "giphy",      "", "https://g/x2.gif", std::nullopt,
                             std::nullopt, std::nullopt, {}, std::nullopt};
  for (const auto& item : {full, bare}) {
    auto r = read_both<ExternalGifItem>(json::to_compact(item));
    ASSERT_TRUE(r.value) << r.value.error();
    EXPECT_EQ(*r.value, item);
  }
  struct Case {
    std::string text;
    std::string message;
  };
  // A null width is fine, so the first case fails only because tags is required. In array form all
  // nine places must be filled: eight values fail even though the ninth is optional, null in that
  // place reads, and ten are too many.
  const Case cases[] = {
      {R"({"external_id":"x","provider":"p","title":"t","gif_url":"u","width":null})",
       "missing field `tags`"},
      {R"({"external_id":"x","provider":"p","title":"t","gif_url":"u","tags":[]})", ""},
      {R"({"external_id":"x","provider":"p","title":"t","gif_url":"u","tags":[],"width":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"external_id":"x","provider":"p","title":"t","gif_url":"u","tags":[],"width":"1"})",
       "invalid type: string \"1\", expected u32"},
      {R"(["x","p","t","u",null,null,null,[]])",
       "invalid length 8, expected struct ExternalGifItem with 9 elements"},
      {R"(["x","p","t","u",null,null,null,[],null])", ""},
      {R"(["x","p","t","u",null,null,null,[],null,1])",
       "invalid length 10, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct ExternalGifItem"},
  };
  for (const auto& c : cases) {
    auto r = read_both<ExternalGifItem>(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(r.value) << c.text << ": " << r.value.error();
      // Holds for both cases that read: one leaves width out and the other has null in its place.
      EXPECT_FALSE(r.value->width);
    } else {
      ASSERT_FALSE(r.value) << c.text;
      EXPECT_EQ(r.value.error(), c.message);
    }
  }
}

TEST(Exchange, ReindexOptions) {
  // Neither switch has a default when read. With both missing, preview_images is named, so it is
  // checked before sticker_suggestions.
  auto only = read_both<ReindexDerivedDataOptions>(R"({"preview_images":true})");
  EXPECT_EQ(only.value.error(), "missing field `sticker_suggestions`");
  auto none = read_both<ReindexDerivedDataOptions>(R"({"x":1})");
  EXPECT_EQ(none.value.error(), "missing field `preview_images`");
  // The keys stand in the opposite order from the check above, which makes no difference in an
  // object.
  auto both_false = read_both<ReindexDerivedDataOptions>(
      R"({"sticker_suggestions":false,"preview_images":false})");
  ASSERT_TRUE(both_false.value);
  EXPECT_EQ(*both_false.value, ReindexDerivedDataOptions{});
  // The array form is just as strict: exactly two values, with one too few and three too many.
  EXPECT_EQ(read_both<ReindexDerivedDataOptions>("[true]").value.error(),
            "invalid length 1, expected struct ReindexDerivedDataOptions with 2 elements");
  EXPECT_EQ(read_both<ReindexDerivedDataOptions>("[true,false,true]").value.error(),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_both<ReindexDerivedDataOptions>("null").value.error(),
            "invalid type: null, expected struct ReindexDerivedDataOptions");
}

}  // namespace
}  // namespace pel::agents

namespace pel::agents {
namespace {

// Large answers are written into one buffer reserved from their size hint; the hint must cover
// what is written, indented or compact, for items with every field, many tags and long paths.
TEST(SizeHints, CoverTheWrittenText) {
  // Lengths vary with the index, so the hint is tried on many shapes: up to 49 filler characters
  // in the path, none to five tags, and preview values that are sometimes absent. Item 7, for
  // instance, has seven filler characters, one tag and both previews.
  std::vector<GifItem> items;
  for (int i = 0; i < 300; ++i) {
    GifItem item = GifItem::create(
        "/home/u/Pictures/" + std::string(i % 50, 'x') + "/clip " + std::to_string(i) + ".gif",
        "clip " + std::to_string(i) + ".gif", 123456789, "a title");
    item.tags.assign(static_cast<std::size_t>(i % 6), "tag");
    // Ten digits, as many as a u32 can take, so a hint that assumed short numbers would fall below
    // the real size.
    item.width = item.height = item.frame_count = item.duration_ms = 4'000'000'000u;
    if (i % 2) item.preview_path = "/home/u/.local/share/Pel Loma/previews/" + std::string(40, 'a');
    if (i % 3) item.preview_url = "https://example.invalid/" + std::string(30, 'b');
    item.has_transparency = i % 5 == 0;
    items.push_back(std::move(item));
  }
  IndexSyncResult sync;
  sync.items = items;
  // The same items are written again inside the change list, so the hint has to count nested lists
  // as well as the outer one.
  sync.changes.added.assign(items.begin(), items.begin() + 100);
  sync.changes.moved.push_back({Uuid::new_v4(), "/from/" + std::string(200, 'f'), "/to"});
  // Each of the three groups holds its own copy of the 300 items.
  std::vector<DuplicateGroup> groups(3, DuplicateGroup{"x:y", items});
  GifLibrarySnapshot document;
  document.gifs = items;
  document.tag_colors = {{"tag", "#ff0000"}};
  // The hint is an upper bound, not an exact size. Both layouts are measured because one hint
  // serves either of them.
  const auto covers = [](const auto& value, const char* what) {
    EXPECT_GE(json::size_hint(value), json::to_indented(value).size()) << what;
    EXPECT_GE(json::size_hint(value), json::to_compact(value).size()) << what;
  };
  covers(items, "items");
  covers(sync, "sync result");
  covers(groups, "duplicate groups");
  covers(document, "snapshot");
  // One long element among short ones catches a hint that counts elements but not their lengths.
  covers(std::vector<std::string>{"a", std::string(1000, 'z')}, "texts");
}

}  // namespace
}  // namespace pel::agents
