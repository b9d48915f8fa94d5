#include "main/dispatcher.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/harness.hpp"
#include "json/reader.hpp"

namespace pel::testing {
namespace {

using nlohmann::json;

TEST(Dispatcher, KnowsExactlyTheFiftyThreeNames) {
  const auto names = main::command_names();
  EXPECT_EQ(names.size(), 53u);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 53u);
  EXPECT_EQ(names.front(), "open_help_window");
  EXPECT_EQ(names.back(), "load_snapshot");

  Harness h;
  for (const char* name : {"get_version", "Get_current_version", "get_current_version "}) {
    const auto answer = h.invoke(name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, ArgumentErrorsNameTheKeyTheCommandAndTheCause) {
  Harness h;
  struct Case {
    std::string command;
    json args;
    std::string expected;
  };
  const Case cases[] = {
      {"open_folder", json::object(),
       "invalid args `folderPath` for command `open_folder`: command open_folder missing required "
       "key folderPath"},
      {"import_library",
       {{"filePath", (h.dir() / "missing.json").string()}},
       "invalid args `replace` for command `import_library`: command import_library missing "
       "required key replace"},
      {"open_settings_window",
       {{"focusUpdates", "yes"}},
       "invalid args `focusUpdates` for command `open_settings_window`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"export_library",
       {{"filePath", nullptr}},
       "invalid args `filePath` for command `export_library`: invalid type: null, expected a "
       "string"},
      {"set_window_icon",
       {{"isDark", 1}},
       "invalid args `isDark` for command `set_window_icon`: invalid type: integer `1`, expected "
       "a boolean"},
      {"normalize_tags",
       {{"tags", "a"}},
       "invalid args `tags` for command `normalize_tags`: invalid type: string \"a\", expected a "
       "sequence"},
      {"search_all_providers",
       {{"query", "cats"}, {"limit", -1}},
       "invalid args `limit` for command `search_all_providers`: invalid value: integer `-1`, "
       "expected u32"},
      // Arguments are read in table order: the first failure is the answer.
      {"search_external_provider",
       {{"limit", "x"}},
       "invalid args `provider` for command `search_external_provider`: command "
       "search_external_provider missing required key provider"},
  };
  for (const auto& c : cases) {
    const auto answer = h.invoke(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.body, c.expected) << c.command;
  }
  // The import never ran: nothing was read, nothing was written.
  EXPECT_FALSE(std::filesystem::exists(h.snapshot_file()));
}

// Arguments are read straight from the text; what they read, and how a fault is worded, is what
// the value reader gives on the parsed text.
TEST(Dispatcher, ArgumentTextReadsAsItsParsedValue) {
  Harness h;
  const std::string required =
      R"("indexed_folders":[],"gifs":[],"sort_preference":"NameAscending",)"
      R"("autoplay_enabled":true,"query":"","filter_mode":"All")";
  struct Case {
    std::string command;
    std::string text;
    std::string expected;  // the error, or "" for a success
  };
  const Case cases[] = {
      // A repeated key: the later member wins, whatever the earlier one held.
      {"open_settings_window", R"({"focusUpdates":"yes","focusUpdates":true})", ""},
      {"open_settings_window", R"({"focusUpdates":true,"focusUpdates":"yes"})",
       "invalid args `focusUpdates` for command `open_settings_window`: invalid type: string "
       "\"yes\", expected a boolean"},
      // Members are visited in the byte order of their keys: "gifs" before "version".
      {"save_snapshot",
       R"({"snapshot":{"version":"V9","indexed_folders":[],"gifs":5,"sort_preference":"x",)"
       R"("autoplay_enabled":true,"query":"","filter_mode":"All"}})",
       "invalid args `snapshot` for command `save_snapshot`: invalid type: integer `5`, expected "
       "a sequence"},
      // A repeated record field in the text is the parsed value's later member.
      {"save_snapshot", R"({"snapshot":{"version":"V9","version":"V1",)" + required + "}}", ""},
      // A fault of the text is the parse's, with its position, for the first argument read.
      {"import_library", R"({"replace":true,"filePath":"a",)",
       "invalid args `filePath` for command `import_library`: EOF while parsing a value at "
       "line 1 column 31"},
      {"normalize_tags", R"({"tags":)" + std::string(200, '[') + std::string(200, ']') + "}",
       "invalid args `tags` for command `normalize_tags`: recursion limit exceeded at line 1 "
       "column 135"},
      // A body that is not an object has no keys.
      {"open_settings_window", "[true]", ""},
      {"open_folder", "null",
       "invalid args `folderPath` for command `open_folder`: command open_folder missing "
       "required key folderPath"},
  };
  for (const auto& c : cases) {
    const auto answer = h.invoke_text(c.command, c.text);
    EXPECT_EQ(answer.ok, c.expected.empty()) << c.text << ": " << answer.body;
    if (!c.expected.empty()) {
      EXPECT_EQ(answer.body, c.expected) << c.text;
    }
  }
  {
    auto snapshot = h.state().snapshot.lock();
    EXPECT_EQ(snapshot->version, agents::Version::V1);
  }

  // Maps come out in the order the parsed value gives them, so the same text always saves the
  // same file.
  std::string colors;
  for (int i = 40; i > 0; --i)
    colors += (colors.empty() ? "" : ",") + ("\"t" + std::to_string(i) + "\":\"c\"");
  const std::string document =
      R"({"version":"V2",)" + required + R"(,"tag_colors":{)" + colors + R"(,"t7":"last"}})";
  ASSERT_TRUE(h.invoke_text("save_snapshot", R"({"snapshot":)" + document + "}").ok);
  auto parsed =
      pel::json::from_value<agents::GifLibrarySnapshot>(*pel::json::parse_value(document));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->tag_colors.at("t7"), "last");
  auto snapshot = h.state().snapshot.lock();
  EXPECT_EQ(pel::json::to_compact(*snapshot), pel::json::to_compact(*parsed));
}

TEST(Dispatcher, UuidListElementsMustParse) {
  Harness h;
  const auto answer = h.invoke("delete_duplicate_gifs", {{"ids", {"not-a-uuid"}}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body.rfind(
                "invalid args `ids` for command `delete_duplicate_gifs`: UUID parsing failed: ", 0),
            0u)
      << answer.body;
}

TEST(Dispatcher, BytesPayloadFailsOnlyCommandsThatReadArguments) {
  Harness h;
  auto answer = h.invoke_raw("import_library", "raw bytes");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body,
            "invalid args `filePath` for command `import_library`: command import_library expected "
            "a value for key filePath but the IPC call used a bytes payload");
  answer = h.invoke_raw("get_current_architecture", "raw bytes");
  EXPECT_EQ(value_of(answer), "x86_64");
}

TEST(Dispatcher, OptionalArgumentMissingNullOrFalseAllMeanFalse) {
  Harness h;
  for (const json& args : {json::object(), json{{"focusUpdates", nullptr}},
                           json{{"focusUpdates", false}}, json{{"focusUpdates", true}}}) {
    h.clear_records();
    const auto answer = h.invoke("open_settings_window", args);
    ASSERT_TRUE(answer.ok) << answer.body;
    const auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (json{{"event", "menu-open-settings"},
                               {"payload", args.value("focusUpdates", json()).is_boolean() &&
                                               args["focusUpdates"].get<bool>()}}));
  }
}

TEST(Dispatcher, ExtraKeysAreIgnoredAndAnswersAreCompactJson) {
  Harness h;
  const auto answer = h.invoke("get_current_architecture", {{"unused", {1, 2}}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.body, "\"x86_64\"");
  EXPECT_EQ(h.invoke("get_app_settings").body.find(' '), std::string::npos);
}

TEST(Dispatcher, CommandsOfOtherGroupsReadTheirArgumentsFirst) {
  Harness h;
  // A command whose group is not built yet still refuses bad arguments with the exact text;
  // given good ones it answers something other than an argument error.
  const auto bad = h.invoke("scan_folders", {{"folders", {{{"id", 3}}}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.body.rfind("invalid args `folders` for command `scan_folders`: ", 0), 0u)
      << bad.body;
  const auto good = h.invoke("scan_folders", {{"folders", json::array()}});
  EXPECT_EQ(good.body.find("invalid args"), std::string::npos) << good.body;
}

TEST(Dispatcher, SetDuplicateManagementRunsOnTheMainThreadAndKeepsTheFlagOnBadArguments) {
  Harness h;
  const auto missing = h.invoke("set_duplicate_management_enabled", json::object());
  EXPECT_EQ(missing.body,
            "invalid args `enabled` for command `set_duplicate_management_enabled`: command "
            "set_duplicate_management_enabled missing required key enabled");
  EXPECT_TRUE(h.state().duplicates_enabled.load());

  // No menu bar yet: the flag is stored and the answer is null.
  EXPECT_EQ(value_of(h.invoke("set_duplicate_management_enabled", {{"enabled", false}})), nullptr);
  EXPECT_FALSE(h.state().duplicates_enabled.load());
}

}  // namespace
}  // namespace pel::testing
