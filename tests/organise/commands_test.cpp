// The organisation commands through the real dispatcher on the headless shell: search, tags,
// duplicates, deletion to a real (private) Trash, and the library edits with their saves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commands/harness.hpp"
#include "organise/organise_fixtures.hpp"
#include "organise/trash_home.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pel::agents::GifItem;
using pel::organise_test::id_of;
using pel::organise_test::item;
using pel::testing::Harness;
using pel::testing::value_of;

// Invokes the organisation commands by name through the Harness and compares the answer, the
// snapshot in memory and the JSON on disk. set_gifs seeds the library without saving, so the mere
// presence of the snapshot file tells whether a command saved. break_store makes later saves fail,
// which shows what a command keeps in memory when it cannot write. The deletion tests work on
// small files that make_file puts under the library folder of trash_home().
std::string make_file(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  const auto path = dir / name;
  std::ofstream(path) << "GIF89a";
  return path.string();
}

// Only useful after a save: without a file the text is empty and json::parse throws.
json saved_snapshot(Harness& h) {
  std::ifstream in(h.snapshot_file());
  std::stringstream s;
  s << in.rdbuf();
  return json::parse(s.str());
}

std::vector<std::string> saved_paths(Harness& h) {
  std::vector<std::string> paths;
  // Kept in a named variable, because looping directly over a member of the returned temporary
  // could leave the loop with a dangling reference.
  const json saved = saved_snapshot(h);
  for (const auto& g : saved["gifs"]) paths.push_back(g["file_path"]);
  return paths;
}

// A store whose saves fail: the snapshot's folder would have to be made inside a regular file.
void break_store(Harness& h) {
  const fs::path blocker = h.dir() / "blocker";
  std::ofstream(blocker) << "x";
  // Only the path changes, so the snapshot in memory stays intact and the next save is the first
  // thing to fail.
  h.state().store.lock()->path = blocker / "snapshot.json";
}

// Replaces the list in memory and saves nothing.
void set_gifs(Harness& h, std::vector<GifItem> gifs) {
  h.state().snapshot.lock()->gifs = std::move(gifs);
}

std::string id_text(std::uint32_t n) { return id_of(n).to_string(); }

// ---- Reading commands.

TEST(OrganiseCommands, SearchAndTagsReadTheLibrary) {
  Harness h;
  auto a = item(1, "/l/b.gif"), b = item(2, "/l/a.gif");
  a.title = "Funny cat";
  a.tags = {" Cats ", "funny"};
  b.title = "cat nap";
  b.tags = {"cats"};
  set_gifs(h, {a, b});

  // tag:CATS matches " Cats " as well as "cats", because tags are compared trimmed and without
  // case. Item 2 comes first both by file name and, ignoring case, by title.
  const auto found =
      value_of(h.invoke("search", {{"query", "tag:CATS cat"}, {"sort", "NameAscending"}}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["title"], "cat nap");
  EXPECT_EQ(found[1]["title"], "Funny cat");
  // An unknown sort name is an error and does not fall back to a default order.
  EXPECT_FALSE(h.invoke("search", {{"query", "x"}, {"sort", "Newest"}}).ok);

  // The prefix ignores case, and " Cats " and "cats" from the two items are offered as one tag. An
  // empty prefix lists both distinct tags.
  EXPECT_EQ(value_of(h.invoke("get_tag_suggestions", {{"prefix", "C"}})), json({"cats"}));
  EXPECT_EQ(value_of(h.invoke("get_tag_suggestions", {{"prefix", ""}})), json({"cats", "funny"}));
  EXPECT_EQ(
      value_of(h.invoke("normalize_tags", {{"tags", {" Funny ", "funny", "", "CATS", "cats "}}})),
      json({"funny", "cats"}));
  EXPECT_FALSE(fs::exists(h.snapshot_file()));  // nothing saved
}

TEST(OrganiseCommands, FindDuplicatesLeavesOutTheApplicationsOwnFolders) {
  const auto& home = pel::organise_test::trash_home();
  Harness h;
  // An entry in this folder must not be offered as a duplicate of a file in the library.
  const fs::path previews = home.data / "Pel Loma" / "previews";
  fs::create_directories(previews);
  set_gifs(h, {item(1, (home.library / "x.gif").string()), item(2, (previews / "x.gif").string()),
               item(3, (home.library / "sub" / "x.gif").string())});
  // Names are not compared, so the shared "x.gif" is not what brings items 1 and 3 together.
  json rules = {{"similar_file_name", false}, {"same_frames", false}, {"same_fps", false},
                {"same_dimensions", false},   {"same_length", false}, {"same_file_size", true},
                {"same_file_type", true}};
  const auto groups = value_of(h.invoke("find_duplicates", {{"rules", rules}}));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["id"], id_text(3) + ":" + id_text(1));  // "sub/x.gif" sorts before "x.gif"
  ASSERT_EQ(groups[0]["items"].size(), 2u);
  EXPECT_EQ(groups[0].begin().key(), "id");
}

// ---- Deletion.

TEST(DeleteGif, TrashesTheStoredPathAndSaves) {
  const auto& home = pel::organise_test::trash_home();
  Harness h;
  // trash_home() hands out a reference, so each test keeps its files apart in a subfolder of its
  // own.
  const fs::path dir = home.library / "delete-one";
  const std::string stored = make_file(dir, "stored.gif");
  const std::string other = make_file(dir, "other.gif");
  set_gifs(h, {item(1, stored), item(2, other)});

  GifItem sent = item(1, other);  // the page's copy names another file: it is not trusted
  ASSERT_TRUE(h.invoke("delete_gif", {{"item", json::parse(pel::json::to_compact(sent))}}).ok);
  // The entry is found by id 1 and its stored path is the one deleted, so the file named in the
  // request survives.
  EXPECT_FALSE(fs::exists(stored));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(saved_paths(h), std::vector<std::string>{other});
}

TEST(DeleteGif, FailuresLeaveTheLibraryAlone) {
  const auto& home = pel::organise_test::trash_home();
  Harness h;
  const std::string gone = (home.library / "never-there.gif").string();
  set_gifs(h, {item(1, gone)});
  const auto as_arg = [](const GifItem& g) {
    return json{{"item", json::parse(pel::json::to_compact(g))}};
  };

  // Id 9 is not in the library, so the lookup fails before the path is looked at.
  const auto unknown = h.invoke("delete_gif", as_arg(item(9, gone)));
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.body, "GIF not found");

  // Here a file that is already gone is an error and the entry stays. delete_duplicate_gifs treats
  // the same case as deleted.
  const auto missing = h.invoke("delete_gif", as_arg(item(1, gone)));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "File does not exist: " + gone);
  EXPECT_EQ(h.state().snapshot.lock()->gifs.size(), 1u);
  EXPECT_FALSE(fs::exists(h.snapshot_file()));
}

TEST(DeleteDuplicates, TrashesSavesOnceAndReportsInRequestOrder) {
  const auto& home = pel::organise_test::trash_home();
  Harness h;
  const fs::path dir = home.library / "batch";
  const std::string one = make_file(dir, "one.gif"), two = make_file(dir, "two.gif");
  const std::string keep = make_file(dir, "keep.gif");
  const std::string gone = (dir / "gone.gif").string();
  set_gifs(h, {item(1, one), item(2, two), item(3, keep), item(4, gone)});

  // Ids 2, 8, 1, 4 and 1 cover two normal deletions, an unknown id, a file that is already gone
  // and a repeat. The unknown id does not stop the ones after it.
  const auto answer =
      h.invoke("delete_duplicate_gifs",
               {{"ids", {id_text(2), id_text(8), id_text(1), id_text(4), id_text(1)}}});
  ASSERT_TRUE(answer.ok) << answer.body;
  // Compared as text, so the order of the fields counts too. deleted_ids follows the request and
  // lists id 1 twice, and id 4 counts as deleted although its file was missing.
  EXPECT_EQ(answer.body, "{\"deleted_ids\":[\"" + id_text(2) + "\",\"" + id_text(1) + "\",\"" +
                             id_text(4) + "\",\"" + id_text(1) + "\"],\"failures\":[{\"id\":\"" +
                             id_text(8) + "\",\"error\":\"GIF not found\"}]}");
  EXPECT_FALSE(fs::exists(one));
  EXPECT_FALSE(fs::exists(two));
  EXPECT_TRUE(fs::exists(home.trash_files / "one.gif"));
  EXPECT_EQ(saved_paths(h), std::vector<std::string>{keep});
}

TEST(DeleteDuplicates, NothingDeletedMeansNothingSaved) {
  const auto& home = pel::organise_test::trash_home();
  Harness h;
  const fs::path folder = home.library / "a folder";
  fs::create_directories(folder);
  set_gifs(h, {item(1, folder.string())});

  // An empty request succeeds with two empty lists.
  EXPECT_EQ(value_of(h.invoke("delete_duplicate_gifs", {{"ids", json::array()}})),
            json::parse(R"({"deleted_ids":[],"failures":[]})"));
  const auto failed =
      value_of(h.invoke("delete_duplicate_gifs", {{"ids", {id_text(9), id_text(1)}}}));
  EXPECT_TRUE(failed["deleted_ids"].empty());
  // Failures follow the request order: index 0 is the unknown id 9 and index 1 the folder, which
  // is refused because it is not a file.
  EXPECT_EQ(failed["failures"][1]["error"], "Path is not a file: " + folder.string());
  // With nothing removed the library has not changed, so no save may take place.
  EXPECT_FALSE(fs::exists(h.snapshot_file()));
  EXPECT_EQ(h.state().snapshot.lock()->gifs.size(), 1u);
}

TEST(Deletion, SaveFailureAfterTrashingAnswersTheStoreErrorAndWhatWasDeleted) {
  const auto& home = pel::organise_test::trash_home();
  Harness h;
  const fs::path dir = home.library / "save-fails";
  const std::string a = make_file(dir, "a.gif"), b = make_file(dir, "b.gif");
  // Both files really exist, so trashing succeeds and the save is the step that fails.
  set_gifs(h, {item(1, a), item(2, b), item(3, "/elsewhere/c.gif")});
  break_store(h);

  // Its body is the store's bare error text, which the batch check below reuses as the expected
  // beginning.
  const auto single =
      h.invoke("delete_gif", {{"item", json::parse(pel::json::to_compact(item(1, a)))}});
  EXPECT_FALSE(single.ok);
  EXPECT_FALSE(single.body.empty());
  EXPECT_FALSE(fs::exists(a));  // already in the Trash

  // The batch's error names what left the library, so that the page keeps it out of its saves.
  const auto batch = h.invoke("delete_duplicate_gifs", {{"ids", {id_text(2), id_text(9)}}});
  EXPECT_FALSE(batch.ok);
  // After the store's error and a line break comes the same JSON that a successful answer would
  // carry, failures included.
  EXPECT_EQ(batch.body, single.body + "\nDeleted before the failed save: {\"deleted_ids\":[\"" +
                            id_text(2) + "\"],\"failures\":[{\"id\":\"" + id_text(9) +
                            "\",\"error\":\"GIF not found\"}]}");
  EXPECT_FALSE(fs::exists(b));
  // The removals stay in memory; the next successful save writes them.
  const auto gifs = h.state().snapshot.lock()->gifs;
  // Both deleted items are gone although neither save worked, which leaves only item 3.
  ASSERT_EQ(gifs.size(), 1u);
  EXPECT_EQ(gifs[0].id, id_of(3));
}

// ---- Edits.

TEST(Stickers, MarkAndUnmark) {
  Harness h;
  auto sticker = item(1, "/l/a.gif");
  sticker.is_sticker = true;
  set_gifs(h, {sticker, item(2, "/l/b.gif")});

  const auto bad = h.invoke("mark_as_sticker", {{"itemId", "not-a-uuid"}});
  EXPECT_FALSE(bad.ok);
  // The id parser's own message is passed on without any addition.
  EXPECT_EQ(bad.body, pel::agents::Uuid::parse("not-a-uuid").error());
  EXPECT_EQ(h.invoke("mark_as_sticker", {{"itemId", id_text(7)}}).body, "GIF not found");
  EXPECT_FALSE(fs::exists(h.snapshot_file()));

  // Already a sticker: answered unchanged, and still saved. Upper-case ids parse too.
  std::string upper = id_text(1);
  // std::toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(value_of(h.invoke("mark_as_sticker", {{"itemId", upper}}))["is_sticker"], true);
  EXPECT_TRUE(fs::exists(h.snapshot_file()));

  EXPECT_EQ(value_of(h.invoke("unmark_as_sticker", {{"itemId", id_text(1)}}))["is_sticker"], false);
  // Read from disk, so the change was saved and not only answered.
  EXPECT_EQ(saved_snapshot(h)["gifs"][0]["is_sticker"], false);

  break_store(h);
  EXPECT_FALSE(h.invoke("mark_as_sticker", {{"itemId", id_text(2)}}).ok);
  // The flag is set before the save and is not taken back when the save fails.
  EXPECT_TRUE(h.state().snapshot.lock()->gifs[1].is_sticker);  // stays in memory
}

TEST(Stickers, AddAllIndexedMarksTransparentItemsAndTellsThePages) {
  Harness h;
  // Index i holds the item with id i + 1.
  std::vector<GifItem> gifs;
  for (std::uint32_t n = 1; n <= 5; ++n)
    gifs.push_back(item(n, "/l/" + std::to_string(n) + ".gif"));
  gifs[0].has_transparency = true;
  gifs[1].has_transparency = true;
  gifs[1].is_sticker = true;  // not counted again
  gifs[2].has_transparency = false;
  // gifs[3] and gifs[4]: no transparency value, left alone
  gifs[4].has_transparency = true;
  set_gifs(h, gifs);

  // Items 1 and 5 are newly marked. Item 2 already was a sticker, item 3 is known to be opaque,
  // and item 4 is given no transparency value here.
  EXPECT_EQ(value_of(h.invoke("add_all_indexed_stickers")), 2);
  const auto saved = saved_snapshot(h)["gifs"];
  // Item 2 stays a sticker in the saved file although it was not counted.
  const std::vector<bool> expected{true, true, false, false, true};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(saved[i]["is_sticker"], expected[i]) << i;
  const json event = {{"event", "snapshot_updated"},
                      {"payload", {{"reason", "stickers_bulk_added"}}}};
  EXPECT_EQ(h.events(), std::vector<json>{event});

  h.clear_records();
  EXPECT_EQ(value_of(h.invoke("add_all_indexed_stickers")), 0);  // nothing left: still announced
  EXPECT_EQ(h.events(), std::vector<json>{event});

  h.clear_records();
  break_store(h);
  // The event goes out only after a successful save, so the pages are not told about a change that
  // did not reach the disk.
  EXPECT_FALSE(h.invoke("add_all_indexed_stickers").ok);
  EXPECT_TRUE(h.events().empty());
}

TEST(FolderNames, LimitsAndTexts) {
  Harness h;
  pel::agents::IndexedFolder folder;
  folder.id = id_of(5);
  folder.path = "/l";
  h.state().snapshot.lock()->indexed_folders = {folder};
  const auto rename = [&](const std::string& id, const std::string& name) {
    return h.invoke("rename_folder_display_name", {{"folderId", id}, {"newName", name}});
  };
  // Each of these characters takes two bytes in UTF-8, so a limit counted in bytes would refuse
  // this name.
  std::string e200;
  for (int i = 0; i < 200; ++i) e200 += "\u00e9";

  struct Case {
    std::string id, name;
    bool ok;
    // The expected error text when ok is false, otherwise the name expected in the saved file.
    std::string text_or_stored;
  };
  // A well-formed id in upper case that no folder has. The error must repeat it as it was sent and
  // not in lower case.
  const std::string unknown_upper = "0A9619FF-8B86-4011-B42D-00C04FC964FF";
  // Names are trimmed before they are measured: 255 letters with a space on each side make 257
  // characters and still pass, while 256 letters fail. Trimming also covers the ideographic space
  // U+3000, so a name made only of blanks counts as empty.
  const Case cases[] = {
      {"nope", "Cats", false, "Invalid folder ID: " + pel::agents::Uuid::parse("nope").error()},
      {id_text(5), " \u3000\t", false, "Display name cannot be empty"},
      {id_text(5), std::string(256, 'a'), false, "Display name cannot exceed 255 characters"},
      {unknown_upper, "Cats", false, "Folder with ID " + unknown_upper + " not found"},
      {id_text(5), "  Cats  ", true, "Cats"},
      {id_text(5), " " + std::string(255, 'b') + " ", true, std::string(255, 'b')},
      {id_text(5), e200, true, e200},  // 400 bytes, 200 characters
  };
  for (const auto& c : cases) {
    const auto answer = rename(c.id, c.name);
    ASSERT_EQ(answer.ok, c.ok) << c.name << ": " << answer.body;
    if (!c.ok) {
      EXPECT_EQ(answer.body, c.text_or_stored);
    } else {
      EXPECT_EQ(answer.body, "null");
      // Each accepted name is saved at once, so the file holds the name from the current case and
      // not from an earlier one.
      EXPECT_EQ(saved_snapshot(h)["indexed_folders"][0]["display_name"], c.text_or_stored);
    }
  }
}

}  // namespace
