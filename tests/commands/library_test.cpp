/*
 * Runs the library commands through the harness and checks their effects in up to three places:
 * the answer, the snapshot in memory and the file on disk. A test sets its starting state by a
 * save command, by writing the snapshot file itself, or by changing the locked snapshot, depending
 * on which of those places has to differ beforehand. Answers are parsed and compared as JSON,
 * while memory is mostly compared as records. The merge rules are tested first on plain values, so
 * that the import test can use the merge function itself to compute what it expects.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "agents/indexer/preview.hpp"
#include "commands/exchange.hpp"
#include "commands/harness.hpp"
#include "json/writer.hpp"

namespace pel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Size 10 and title "t" are the same for each item, so the path, tags and count are what a test
// varies to tell one copy of a GIF from another.
agents::GifItem item(const std::string& path, std::vector<std::string> tags = {}, int count = 0) {
  agents::GifItem g = agents::GifItem::create(path, fs::path(path).filename().string(), 10, "t");
  g.tags = std::move(tags);
  g.usage_count = count;
  return g;
}

// Each call makes a new random id, so two folders with the same path are still unequal and a
// comparison shows which of them came through.
agents::IndexedFolder folder(const std::string& path) {
  agents::IndexedFolder f;
  f.id = agents::Uuid::new_v4();
  f.path = path;
  return f;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes and parses again, so that a record can be compared with a parsed answer without regard to
// spacing or key order.
json as_json(const agents::GifLibrarySnapshot& s) { return json::parse(pel::json::to_compact(s)); }

TEST(MergeSnapshots, AddsWhatTheLibraryLacksByPathAndKeepsItsOwnState) {
  agents::GifLibrarySnapshot current;
  current.indexed_folders = {folder("/lib/a")};
  current.gifs = {item("/lib/a/1.gif", {"mine"}, 9)};
  current.tag_colors = {{"cats", "#111111"}};
  current.query = "kept";
  current.settings.language = "sv";

  agents::GifLibrarySnapshot imported;
  // Paths are checked against the library's own folders, not against each other. "/lib/a" is
  // already there and drops out, both copies of "/lib/b" pass, and "/lib/A" differs by case: 1 + 3
  // = 4 folders.
  imported.indexed_folders = {folder("/lib/a"), folder("/lib/b"), folder("/lib/b"),
                              folder("/lib/A")};
  // The same rule for GIFs: the first is known by its path although its tags and count differ, and
  // the two equal paths after it both pass, which gives 1 + 2 = 3.
  imported.gifs = {item("/lib/a/1.gif", {"theirs"}, 1), item("/lib/b/2.gif"), item("/lib/b/2.gif")};
  imported.tag_colors = {{"cats", "#222222"}, {"dogs", "#333333"}};
  imported.query = "dropped";
  imported.settings.language = "en";
  // The current library leaves its sort order at the default, so the last expectation would fail
  // if the imported order were taken over.
  imported.sort_preference = agents::SearchSortOption::NameAscending;

  const auto merged = commands::merge_snapshots(current, imported);
  ASSERT_EQ(merged.indexed_folders.size(), 4u);
  EXPECT_EQ(merged.indexed_folders[0], current.indexed_folders[0]);
  EXPECT_EQ(merged.indexed_folders[1], imported.indexed_folders[1]);  // ids kept, both copies
  EXPECT_EQ(merged.indexed_folders[2], imported.indexed_folders[2]);
  EXPECT_EQ(merged.indexed_folders[3].path, "/lib/A");  // paths compare as exact text
  ASSERT_EQ(merged.gifs.size(), 3u);
  EXPECT_EQ(merged.gifs[0], current.gifs[0]);  // tags and counts are not combined
  EXPECT_EQ(merged.gifs[1], imported.gifs[1]);
  EXPECT_EQ(merged.gifs[2], imported.gifs[2]);
  // Colours merge by tag name: "cats" is in both and keeps the library's colour, "dogs" is only in
  // the import and is added.
  EXPECT_EQ(merged.tag_colors, (agents::TagColors{{"cats", "#111111"}, {"dogs", "#333333"}}));
  EXPECT_EQ(merged.query, "kept");
  EXPECT_EQ(merged.settings.language, "sv");
  EXPECT_EQ(merged.sort_preference, agents::SearchSortOption::DateAddedDescending);
}

// GoogleTest builds a new fixture, and so a new Harness, for each test. Environment variables
// belong to the whole process and are not reset by that, so tests that depend on them set or
// remove them themselves.
class LibraryCommands : public ::testing::Test {
 protected:
  Harness h;
  fs::path file(const std::string& name) { return h.dir() / name; }
  // Goes around the commands, so the snapshot in memory stays as it is. The temporary stream
  // closes at the end of the statement, so the file is complete before a command reads it.
  void write(const fs::path& p, const agents::GifLibrarySnapshot& s) {
    std::ofstream(p) << pel::json::to_indented(s);
  }
};

TEST_F(LibraryCommands, LoadWithoutAFileAnswersTheDefaultAndWritesNothing) {
  const json loaded = value_of(h.invoke("load_snapshot"));
  EXPECT_EQ(loaded, as_json(agents::GifLibrarySnapshot{}));
  EXPECT_FALSE(fs::exists(h.snapshot_file()));
}

TEST_F(LibraryCommands, LoadFillsPreviewPathsFromExistingFilesWithoutSaving) {
  // The Harness already exists at this point, so the test relies on the data folder being looked
  // up when the load runs.
  const fs::path data = h.dir() / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const fs::path previews = data / "Pel Loma" / "previews";
  fs::create_directories(previews);
  agents::GifLibrarySnapshot doc;
  doc.gifs = {item("/lib/has-preview.gif"), item("/lib/no-preview.gif")};
  // The file name is derived from the GIF's path, and only the first GIF gets a file. Its content
  // is no real image: the load is expected to go by the file's presence.
  const fs::path preview = previews / agents::indexer::preview_file_name(doc.gifs[0].file_path);
  std::ofstream(preview) << "png";
  write(h.snapshot_file(), doc);
  const std::string file_before = read_file(h.snapshot_file());

  const json loaded = value_of(h.invoke("load_snapshot"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(loaded["gifs"][0]["preview_path"], preview.string());
  // Without a preview the key is left out of the answer, not sent as null.
  EXPECT_FALSE(loaded["gifs"][1].contains("preview_path"));
  EXPECT_EQ(h.state().snapshot.lock()->gifs[0].preview_path, preview.string());
  EXPECT_EQ(read_file(h.snapshot_file()), file_before);  // reaches the file with the next save
}

TEST_F(LibraryCommands, SaveThenLoadKeepsTheDocument) {
  agents::GifLibrarySnapshot doc;
  doc.gifs = {item("/x/a.gif", {"t"}, 3)};
  doc.settings.language = "sv";
  // A command with nothing to return answers JSON null, which compares equal to nullptr.
  ASSERT_EQ(value_of(h.invoke("save_snapshot", {{"snapshot", as_json(doc)}})), nullptr);
  EXPECT_EQ(*h.state().snapshot.lock(), doc);
  EXPECT_EQ(value_of(h.invoke("load_snapshot")), as_json(doc));
  EXPECT_EQ(value_of(h.invoke("get_app_settings")), as_json(doc)["settings"]);
}

// The answer is the page's one script string: ASCII alone keeps it one byte a character there.
// The file keeps its UTF-8.
TEST_F(LibraryCommands, LoadAnswersTheDocumentInAsciiAndTheFileKeepsItsText) {
  agents::GifLibrarySnapshot doc;
  // The texts cover UTF-8 sequences of two, three and four bytes, in a path, in tags, in the title
  // and in a map key, so that each kind of string has to be escaped.
  doc.gifs = {item("/x/caf\u00e9 \u2603.gif", {"\U0001F642", "\u00e5r"}, 1)};
  doc.gifs[0].title = "\u00e9t\u00e9 \u20ac \U0001F44D\U0001F3FD";
  doc.tag_colors = {{"\U0001F642", "emoji:\U0001F642"}};
  write(h.snapshot_file(), doc);
  const std::string file_before = read_file(h.snapshot_file());
  // Makes sure the writer put the raw character in the file. Otherwise the unchanged file at the
  // end would say nothing about UTF-8.
  ASSERT_NE(file_before.find("\U0001F642"), std::string::npos);

  const auto answer = h.invoke("load_snapshot");
  ASSERT_TRUE(answer.ok) << answer.body;
  EXPECT_TRUE(
      std::all_of(answer.body.begin(), answer.body.end(), [](char b) { return (b & 0x80) == 0; }));
  // A character above U+FFFF needs two escapes: 0x1F642 - 0x10000 = 0xF642, whose upper ten bits
  // 0x3D give d83d and whose lower ten bits 0x242 give de42.
  EXPECT_NE(answer.body.find(R"(\ud83d\ude42)"), std::string::npos);
  EXPECT_EQ(json::parse(answer.body), as_json(doc));
  EXPECT_EQ(read_file(h.snapshot_file()), file_before);
}

TEST_F(LibraryCommands, SaveKeepsTheDocumentAsSentAndTheNextLoadMigrates) {
  agents::GifLibrarySnapshot doc;
  doc.version = agents::Version::V1;
  ASSERT_TRUE(h.invoke("save_snapshot", {{"snapshot", as_json(doc)}}).ok);
  // The indented writer puts a space after the colon, and the searched text has to match that.
  EXPECT_NE(read_file(h.snapshot_file()).find("\"version\": \"V1\""), std::string::npos);
  EXPECT_EQ(h.state().snapshot.lock()->version, agents::Version::V1);
  EXPECT_EQ(value_of(h.invoke("load_snapshot"))["version"], "V2");
}

TEST_F(LibraryCommands, DamagedFileAnswersTheReaderErrorAndKeepsMemory) {
  h.state().snapshot.lock()->settings.language = "sv";
  std::ofstream(h.snapshot_file()) << "{\"version\": ";
  const auto answer = h.invoke("load_snapshot");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.body.find(" at line 1 column "), std::string::npos) << answer.body;
  EXPECT_EQ(value_of(h.invoke("get_app_settings"))["language"], "sv");
}

TEST_F(LibraryCommands, UpdateSettingsReplacesTheRecordSavesAndRelocalizes) {
  ::unsetenv("LANG");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  // A marker that the update below does not send. Since the record is replaced and not merged, 999
  // has to give way to the default.
  h.state().snapshot.lock()->settings.gif_hover_delay_ms = 999;
  // The window has to be open before the language changes, or there would be no title to
  // translate.
  ASSERT_TRUE(h.invoke("open_help_window").ok);
  ASSERT_EQ(value_of(h.invoke("update_app_settings", {{"settings", {{"language", "sv"}}}})),
            nullptr);
  agents::AppSettings expected;
  expected.language = "sv";
  EXPECT_EQ(h.state().snapshot.lock()->settings, expected);  // every other setting defaulted
  EXPECT_NE(read_file(h.snapshot_file()).find("\"language\": \"sv\""), std::string::npos);
  EXPECT_EQ(h.shell().menu_item("find")->text, "Sok\u2026");
  EXPECT_EQ(h.shell().window_state("help")->title, "Hjalp");

  // "System" takes the language from the environment. The three variables removed at the start
  // leave none to find, and the texts are then English.
  ASSERT_TRUE(h.invoke("update_app_settings", {{"settings", {{"language", "System"}}}}).ok);
  EXPECT_EQ(h.shell().menu_item("find")->text, "Find\u2026");
  EXPECT_EQ(h.shell().window_state("help")->title, "Help");
}

TEST_F(LibraryCommands, ExportWritesTheMemoryDocumentOwnerOnly) {
  h.state().snapshot.lock()->gifs = {item("/x/a.gif")};
  const fs::path out = file("export.json");
  // The target exists with other content and a wider mode, so the export has to replace both.
  std::ofstream(out) << "old content that is longer than nothing";
  ::chmod(out.c_str(), 0644);
  ASSERT_EQ(value_of(h.invoke("export_library", {{"filePath", out.string()}})), nullptr);
  EXPECT_EQ(read_file(out), pel::json::to_indented(*h.state().snapshot.lock()));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto missing =
      h.invoke("export_library", {{"filePath", file("no/such/dir.json").string()}});
  EXPECT_EQ(missing.body, "Failed to write file: No such file or directory");
  // "no" is the first missing folder of that path, so its absence shows that a failed export
  // creates no folders.
  EXPECT_FALSE(fs::exists(file("no")));
}

TEST_F(LibraryCommands, ImportReplaceAndMergeSaveAndAnswerTheNewDocument) {
  agents::GifLibrarySnapshot current;
  current.gifs = {item("/lib/1.gif")};
  current.settings.language = "sv";
  ASSERT_TRUE(h.invoke("save_snapshot", {{"snapshot", as_json(current)}}).ok);

  agents::GifLibrarySnapshot other;
  other.version = agents::Version::V1;
  // "1.gif" is in both libraries with different tags: the merge must keep the untagged one and add
  // "2.gif", while the replacement must bring the "dup" tag in.
  other.gifs = {item("/lib/1.gif", {"dup"}), item("/lib/2.gif")};
  other.settings.language = "en";
  write(file("other.json"), other);

  const json merged = value_of(
      h.invoke("import_library", {{"filePath", file("other.json").string()}, {"replace", false}}));
  EXPECT_EQ(merged, as_json(commands::merge_snapshots(current, other)));
  EXPECT_EQ(as_json(*h.state().snapshot.lock()), merged);

  // Runs second because it discards what the merge left: language "en" and version V1 now come
  // from the file.
  const json replaced = value_of(
      h.invoke("import_library", {{"filePath", file("other.json").string()}, {"replace", true}}));
  EXPECT_EQ(replaced, as_json(other));  // not migrated: still V1
  EXPECT_EQ(replaced["version"], "V1");
  EXPECT_NE(read_file(h.snapshot_file()).find("\"version\": \"V1\""), std::string::npos);
}

TEST_F(LibraryCommands, ImportErrorsChangeNothing) {
  agents::GifLibrarySnapshot current;
  current.gifs = {item("/lib/1.gif")};
  // Saving through the command gives memory and file the same content, and both are compared again
  // at the end.
  ASSERT_TRUE(h.invoke("save_snapshot", {{"snapshot", as_json(current)}}).ok);
  const std::string file_before = read_file(h.snapshot_file());

  std::ofstream(file("not-json.json")) << "GIF89a";
  std::ofstream(file("no-gifs.json")) << R"({"version": "V2", "indexed_folders": []})";
  struct Case {
    std::string path;
    std::string prefix;
  };
  // Reading these would block, never end, or fill the memory.
  ASSERT_EQ(::mkfifo(file("pipe.json").c_str(), 0600), 0);
  std::ofstream(file("huge.json")).flush();
  // One byte over the limit is the smallest size that must be refused.
  std::filesystem::resize_file(file("huge.json"), agents::kLibraryFileByteLimit + 1);  // sparse
  const Case cases[] = {
      {file("absent.json").string(), "Failed to read file: No such file or directory"},
      {h.dir().string(), "Failed to read file: Is a directory"},
      {file("pipe.json").string(), "Failed to read file: not a regular file"},
      {"/dev/zero", "Failed to read file: not a regular file"},
      {file("huge.json").string(), "Failed to read file: file is larger than 1 GiB"},
      {file("not-json.json").string(), "Invalid library file format: "},
      {file("no-gifs.json").string(), "Invalid library file format: missing field `gifs`"},
  };
  for (const auto& c : cases) {
    // With replace set, a file accepted by mistake would push out the current library, and the
    // comparisons after the loop would show it.
    const auto answer = h.invoke("import_library", {{"filePath", c.path}, {"replace", true}});
    EXPECT_FALSE(answer.ok);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves room
    // for the parser's own detail after it.
    EXPECT_EQ(answer.body.rfind(c.prefix, 0), 0u) << answer.body;
  }
  // An argument error stops before the handler: a readable library file is not even read.
  agents::GifLibrarySnapshot other;
  // A GIF the library does not have, so an import that ran after all would be visible.
  other.gifs = {item("/elsewhere/9.gif")};
  write(file("other.json"), other);
  EXPECT_EQ(
      h.invoke("import_library", {{"filePath", file("other.json").string()}, {"replace", "yes"}})
          .body.rfind("invalid args `replace` for command `import_library`: ", 0),
      0u);
  EXPECT_EQ(*h.state().snapshot.lock(), current);
  EXPECT_EQ(read_file(h.snapshot_file()), file_before);
}

TEST_F(LibraryCommands, ExportThenReplacingImportLeavesTheLibraryAsItWas) {
  agents::GifLibrarySnapshot doc;
  // Tags, a count and a colour are filled in so that the round trip carries more than defaults.
  doc.gifs = {item("/lib/1.gif", {"a"}, 2)};
  doc.tag_colors = {{"a", "#abcdef"}};
  ASSERT_TRUE(h.invoke("save_snapshot", {{"snapshot", as_json(doc)}}).ok);
  ASSERT_TRUE(h.invoke("export_library", {{"filePath", file("e.json").string()}}).ok);
  EXPECT_EQ(value_of(h.invoke("import_library",
                              {{"filePath", file("e.json").string()}, {"replace", true}})),
            as_json(doc));
  EXPECT_EQ(*h.state().snapshot.lock(), doc);
}

}  // namespace
}  // namespace pel::testing
