/*
 * Sends the Finder and clipboard commands through the harness and checks the answer together with
 * its side effects. The Finder tests set the launcher's next result and then read back which
 * launches were recorded. The copy tests put items into the snapshot in memory, send items as
 * JSON, and compare the answer, the counts in memory, the saved file and the pasteboard. The file
 * is absent until a command saves, so its presence alone shows that a save took place.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "commands/harness.hpp"
#include "json/writer.hpp"

namespace pel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class FinderCommands : public ::testing::Test {
 protected:
  Harness h;
  // The space, apostrophe and double quotes must reach the launcher unchanged, as the recorded
  // calls are compared with this very path.
  fs::path file = h.dir() / "a b's \"c\".gif";
  void SetUp() override { std::ofstream(file) << "GIF89a"; }
};

TEST_F(FinderCommands, RevealChecksTheFileAndTheToolsStatus) {
  struct Case {
    const char* name;
    std::string path;
    // What the launcher is told to answer. With the first field false the number is reported as an
    // exit status, as in "exit status: 3"; with true it is reported as a signal, as in "signal:
    // 9".
    std::expected<platform::ProcessExit, std::string> tool;
    std::optional<std::string> error;  // nullopt: answers null
    bool launched;
  };
  const Case cases[] = {
      {"success", file.string(), platform::ProcessExit{}, std::nullopt, true},
      {"folder", h.dir().string(), platform::ProcessExit{},
       "File does not exist: " + h.dir().string(), false},
      {"missing", (h.dir() / "gone.gif").string(), platform::ProcessExit{},
       "File does not exist: " + (h.dir() / "gone.gif").string(), false},
      {"tool failed", file.string(), platform::ProcessExit{false, 3, {}},
       "Finder exited with status exit status: 3", true},
      {"tool killed", file.string(), platform::ProcessExit{true, 9, {}},
       "Finder exited with status signal: 9", true},
      {"no tool", file.string(), std::unexpected("No such file or directory"),
       "Failed to open in Finder: No such file or directory", true},
  };
  for (const auto& c : cases) {
    // A new harness for each case starts with an empty call list. The file itself lives in the
    // fixture's directory, which outlasts every local harness.
    Harness local;
    std::ofstream(file) << "GIF89a";
    local.launcher().answer(c.tool);
    const auto answer = local.invoke("reveal_in_folder", {{"filePath", c.path}});
    if (c.error) {
      EXPECT_FALSE(answer.ok) << c.name;
      EXPECT_EQ(answer.body, *c.error) << c.name;
    } else {
      EXPECT_EQ(value_of(answer), nullptr) << c.name;
    }
    const auto calls = local.launcher().calls();
    // The path check comes before the launch: a folder or a missing file is refused with no call
    // recorded, while a tool that fails has been called once.
    EXPECT_EQ(calls.size(), c.launched ? 1u : 0u) << c.name;
    if (!calls.empty()) {
      EXPECT_EQ(calls[0], (std::vector<std::string>{"reveal", c.path, "inherit"})) << c.name;
    }
  }
}

TEST_F(FinderCommands, ShowAndOpenReportOnlyAFailureToStart) {
  // The tool starts but exits with 1. Both commands still answer null, unlike reveal_in_folder,
  // which turns such an exit into an error.
  h.launcher().answer(platform::ProcessExit{false, 1, {}});
  EXPECT_EQ(value_of(h.invoke("show_in_finder", {{"filePath", file.string()}})), nullptr);
  EXPECT_EQ(value_of(h.invoke("open_folder", {{"folderPath", h.dir().string()}})), nullptr);
  EXPECT_EQ(h.launcher().calls(),
            (std::vector<std::vector<std::string>>{{"reveal", file.string(), "discard"},
                                                   {"open_folder", h.dir().string()}}));

  h.launcher().answer(std::unexpected("cannot start"));
  EXPECT_EQ(h.invoke("show_in_finder", {{"filePath", file.string()}}).body,
            "Failed to open file in Finder: cannot start");
  EXPECT_EQ(h.invoke("open_folder", {{"folderPath", h.dir().string()}}).body,
            "Failed to open folder: cannot start");
}

// A missing path and a regular file both answer null, so the empty call list is the only sign that
// nothing was opened.
TEST_F(FinderCommands, OpenFolderHandsOnlyExistingFoldersToTheLauncher) {
  for (const fs::path& p : {h.dir() / "gone", file}) {
    EXPECT_EQ(value_of(h.invoke("open_folder", {{"folderPath", p.string()}})), nullptr);
  }
  EXPECT_TRUE(h.launcher().calls().empty());
}

// Builds items with or without a file behind them, and reads counts both from memory and from the
// saved snapshot.
class CopyCommands : public ::testing::Test {
 protected:
  Harness h;
  // With on_disk false the item has a path but no file, which is how the tests make a copy fail.
  agents::GifItem make(const std::string& name, bool on_disk = true, int count = 0) {
    const fs::path p = h.dir() / name;
    if (on_disk) std::ofstream(p, std::ios::binary) << "GIF89a" << name;
    auto item = agents::GifItem::create(p.string(), name, 10, name);
    item.usage_count = count;
    return item;
  }
  // Goes through the application's own writer, so the items sent have the field names and forms it
  // produces.
  json as_json(const agents::GifItem& item) { return json::parse(pel::json::to_compact(item)); }
  // Replaces the list in memory only and writes no file. Later checks by index rely on the order
  // given here.
  void store(std::vector<agents::GifItem> items) {
    h.state().snapshot.lock()->gifs = std::move(items);
  }
  int stored_count(std::size_t i) { return h.state().snapshot.lock()->gifs[i].usage_count; }
  // Needs a command to have saved already: parsing throws if the file is absent.
  json saved_file() {
    std::ifstream in(h.snapshot_file());
    return json::parse(in);
  }
};

// The count sent wins over the stored one: 4 is sent and 9 is stored, and the answer, the memory
// and the file all end at 5, not 10.
TEST_F(CopyCommands, SingleCopyCountsFromTheSentItemAndSaves) {
  auto sent = make("a.gif", true, 4);
  auto stored = sent;
  stored.usage_count = 9;
  store({make("other.gif"), stored});

  const json answer = value_of(h.invoke("copy_to_clipboard", {{"item", as_json(sent)}}));
  auto expected = sent;
  expected.usage_count = 5;
  EXPECT_EQ(answer, as_json(expected));
  EXPECT_EQ(stored_count(1), 5);
  EXPECT_EQ(saved_file()["gifs"][1]["usage_count"], 5);
  EXPECT_EQ(h.pasteboard().contents()->files, std::vector<std::string>{sent.file_path});
}

TEST_F(CopyCommands, ItemGivenAsAnArrayOfItsFieldsReadsLikeTheObject) {
  auto sent = make("a.gif");
  json object = as_json(sent);
  json array = json::array();
  // The order of the keys is the format here, since an array carries no names. A key the object
  // lacks is filled with null so that later fields keep their places.
  for (const char* key :
       {"id", "file_path", "file_name", "file_size", "date_added", "title", "tags", "usage_count",
        "file_type", "width", "height", "frame_count", "duration_ms", "preview_path", "preview_url",
        "has_transparency", "is_sticker", "indexed"})
    array.push_back(object.value(key, json()));
  EXPECT_EQ(value_of(h.invoke("copy_to_clipboard", {{"item", array}}))["usage_count"], 1);
}

TEST_F(CopyCommands, FailedCopyChangesNoCountAndSavesNothing) {
  auto gone = make("gone.gif", false, 2);
  store({gone});
  EXPECT_EQ(h.invoke("copy_to_clipboard", {{"item", as_json(gone)}}).body,
            "File missing: " + gone.file_path);
  EXPECT_EQ(stored_count(0), 2);
  EXPECT_FALSE(fs::exists(h.snapshot_file()));
}

// The stranger's count goes from 0 to 1 in the answer only. It is not added to the library, yet
// the file is still written, with the one kept gif at 7.
TEST_F(CopyCommands, UnknownItemIsCopiedAndTheLibrarySavedUnchanged) {
  store({make("kept.gif", true, 7)});
  auto stranger = make("stranger.gif", true, 0);
  EXPECT_EQ(value_of(h.invoke("copy_to_clipboard", {{"item", as_json(stranger)}}))["usage_count"],
            1);
  EXPECT_EQ(saved_file()["gifs"].size(), 1u);
  EXPECT_EQ(saved_file()["gifs"][0]["usage_count"], 7);
}

// One more than the 32-bit maximum would overflow, so the count stays where it is.
TEST_F(CopyCommands, CountAtTheTopOfItsRangeDoesNotWrap) {
  auto item = make("a.gif", true, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(value_of(h.invoke("copy_to_clipboard", {{"item", as_json(item)}}))["usage_count"],
            std::numeric_limits<std::int32_t>::max());
}

TEST_F(CopyCommands, MultiCopyAnswersTheCopiedItemsInOrder) {
  auto first = make("1.gif", true, 1);
  auto missing = make("2.gif", false, 1);
  auto third = make("3.gif", true, 6);
  // The stored order differs from the order sent, so index 0 is the third item, 1 the first and 2
  // the missing one.
  store({third, first, missing});
  const json answer = value_of(
      h.invoke("copy_multiple_to_clipboard",
               {{"items", {as_json(first), as_json(missing), as_json(third), as_json(first)}}}));
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0]["file_name"], "1.gif");
  EXPECT_EQ(answer[0]["usage_count"], 2);
  EXPECT_EQ(answer[1]["file_name"], "3.gif");
  EXPECT_EQ(answer[1]["usage_count"], 7);
  EXPECT_EQ(answer[2]["file_name"], "1.gif");
  EXPECT_EQ(stored_count(0), 7);
  // The first item was sent twice but counts once, from 1 to 2, although the pasteboard lists its
  // path twice.
  EXPECT_EQ(stored_count(1), 2);
  EXPECT_EQ(stored_count(2), 1);  // not copied
  EXPECT_EQ(saved_file()["gifs"][1]["usage_count"], 2);
  EXPECT_EQ(h.pasteboard().contents()->files,
            (std::vector<std::string>{first.file_path, third.file_path, first.file_path}));
}

// An empty list is a success that answers an empty array, while a list with no file left is an
// error. Neither one saves or touches the pasteboard.
TEST_F(CopyCommands, MultiCopyOfNothingOrOnlyMissingFiles) {
  EXPECT_EQ(value_of(h.invoke("copy_multiple_to_clipboard", {{"items", json::array()}})),
            json::array());
  EXPECT_FALSE(fs::exists(h.snapshot_file()));
  auto gone = make("gone.gif", false);
  EXPECT_EQ(h.invoke("copy_multiple_to_clipboard", {{"items", {as_json(gone)}}}).body,
            "File missing: No valid files to copy");
  EXPECT_FALSE(fs::exists(h.snapshot_file()));
  EXPECT_EQ(h.pasteboard().writes(), 0);
}

TEST_F(CopyCommands, FailedSaveAnswersItsTextAndKeepsTheNewCountInMemory) {
  auto item = make("a.gif", true, 1);
  store({item});
  // A directory now stands at the snapshot path, so the copy succeeds and only the save after it
  // fails. The count has already gone from 1 to 2 by then and is not rolled back.
  fs::create_directories(h.snapshot_file());  // the file cannot be replaced by a save
  const auto answer = h.invoke("copy_to_clipboard", {{"item", as_json(item)}});
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.body.empty());
  EXPECT_EQ(stored_count(0), 2);
  EXPECT_EQ(h.pasteboard().writes(), 1);  // the pasteboard keeps the copy
}

}  // namespace
}  // namespace pel::testing
