// The command runner as a black box: a child process fed JSON lines.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/launcher.hpp"
#include "runner/runner_process.hpp"
#include "support/body_parts_fixture.hpp"
#include "support/fake_file_manager.hpp"
#include "support/media_fixtures.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct RunnerOutput {
  int status = -1;
  std::vector<json> lines;
  std::string raw;

  // The answer line of command `id`.
  json answer(const json& id) const {
    for (const auto& l : lines)
      if (l.contains("id") && l["id"] == id) return l;
    return nullptr;
  }
  std::size_t index_of(const json& wanted) const {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == wanted) return i;
    return lines.size();
  }
};

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pel-runner-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "bin");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the runner with `input` on standard input and extra environment entries.
  RunnerOutput run(const std::string& input, std::vector<std::string> args = {},
                   std::map<std::string, std::string> env = {}) {
    return run_in_turn({input}, std::move(args), std::move(env));
  }

  // As run, with the input given in turns: each turn but the last is followed by a wait for the
  // answer to its last command (commands run side by side, so this is how one follows another).
  RunnerOutput run_in_turn(const std::vector<std::string>& turns,
                           std::vector<std::string> args = {},
                           std::map<std::string, std::string> env = {}) {
    env.try_emplace("XDG_DATA_HOME", (dir_ / "data").string());
    env.try_emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.try_emplace("PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH"));
    const pel::test::RunnerProcess runner =
        pel::test::start_runner(PEL_BINARY_DIR "/tools/pel-loma-commands", args, env);
    EXPECT_GT(runner.pid, 0);
    RunnerOutput r;
    char buffer[4096];
    for (std::size_t turn = 0; turn < turns.size(); ++turn) {
      const std::string& input = turns[turn];
      std::size_t written = 0;
      while (written < input.size()) {
        const ssize_t n = ::write(runner.input, input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      if (turn + 1 == turns.size()) break;
      const std::string last = input.substr(input.rfind('\n', input.size() - 2) + 1);
      const json id = json::parse(last)["id"];
      const auto answered = [&] {
        std::istringstream lines(r.raw);
        for (std::string line; std::getline(lines, line);) {
          const json l = json::parse(line, nullptr, false);
          if (l.is_object() && l.contains("id") && l["id"] == id) return true;
        }
        return false;
      };
      for (ssize_t n; !answered() && (n = ::read(runner.output, buffer, sizeof buffer)) > 0;) {
        r.raw.append(buffer, n);
      }
    }
    ::close(runner.input);
    for (ssize_t n; (n = ::read(runner.output, buffer, sizeof buffer)) > 0;) {
      r.raw.append(buffer, n);
    }
    ::close(runner.output);
    r.status = pel::test::wait_for_exit(runner.pid);
    std::istringstream lines(r.raw);
    for (std::string line; std::getline(lines, line);) {
      r.lines.push_back(json::parse(line, nullptr, false));
      EXPECT_FALSE(r.lines.back().is_discarded()) << line;
    }
    return r;
  }

  static std::string lines_of(std::initializer_list<json> inputs) {
    std::string s;
    for (const auto& i : inputs) s += i.dump() + "\n";
    return s;
  }

  fs::path dir_;
};

TEST_F(RunnerTest, AnswersErrorsEventsAndBadLines) {
  const RunnerOutput r = run(lines_of({
                                 {{"id", 1}, {"cmd", "get_current_version"}},
                                 {{"id", "two"}, {"cmd", "get_version"}},
                                 {{"id", 3}, {"cmd", "open_folder"}, {"args", json::object()}},
                                 {{"id", 4}, {"cmd", "import_library"}, {"raw", "bytes"}},
                                 {{"menu", "refresh"}},
                             }) +
                             "not json\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.answer(1), (json{{"id", 1}, {"ok", "1.26.22"}}));
  EXPECT_EQ(r.answer("two"), (json{{"id", "two"}, {"err", "Command get_version not found"}}));
  EXPECT_EQ(r.answer(3)["err"],
            "invalid args `folderPath` for command `open_folder`: command open_folder missing "
            "required key folderPath");
  EXPECT_EQ(r.answer(4)["err"],
            "invalid args `filePath` for command `import_library`: command import_library "
            "expected a value for key filePath but the IPC call used a bytes payload");
  EXPECT_LT(r.index_of({{"event", "menu-refresh"}, {"payload", nullptr}}), r.lines.size());
  EXPECT_LT(r.index_of({{"error", "input line is not a JSON object"}}), r.lines.size());
  // The setup hook installed the menu bar.
  bool menu = false;
  for (const auto& l : r.lines) menu = menu || l.value("shell", "") == "set_menu";
  EXPECT_TRUE(menu);
}

TEST_F(RunnerTest, EndOfInputWaitsForSlowCommandsWhileOthersAnswerFirst) {
  const RunnerOutput r = run(lines_of({{{"id", "slow"}, {"cmd", "close_splashscreen"}},
                                       {{"id", "fast"}, {"cmd", "get_current_architecture"}}}));
  EXPECT_EQ(r.status, 0);
  const auto slow = r.index_of({{"id", "slow"}, {"ok", nullptr}});
  const auto fast = r.index_of({{"id", "fast"}, {"ok", "x86_64"}});
  ASSERT_LT(slow, r.lines.size()) << r.raw;
  EXPECT_LT(fast, slow);
  const auto show = r.index_of({{"shell", "show"}, {"window", "main"}});
  const auto close = r.index_of({{"shell", "close"}, {"window", "splashscreen"}});
  EXPECT_LT(show, close);
  EXPECT_LT(close, slow);
  // The text form puts the request's name first.
  EXPECT_NE(r.raw.find("{\"shell\":\"close\",\"window\":\"splashscreen\"}"), std::string::npos);
}

// A line's members are split without building a tree: arguments of any depth reach the
// dispatcher, whose depth limit answers for them, instead of exhausting the runner's stack.
TEST_F(RunnerTest, DeepArgumentsAnswerTheDispatcherDepthError) {
  const std::size_t depth = 100'000;
  std::string deep = R"({"id":1,"cmd":"save_snapshot","args":{"snapshot":)";
  for (std::size_t i = 0; i < depth; ++i) deep += "[{\"k\":";
  deep += "0";
  for (std::size_t i = 0; i < depth; ++i) deep += "}]";
  deep += "}}\n";
  const RunnerOutput r = run(deep + lines_of({{{"id", 2}, {"cmd", "get_current_architecture"}}}));
  EXPECT_EQ(r.status, 0) << r.raw.substr(0, 2000);
  EXPECT_EQ(r.answer(1)["err"],
            "invalid args `snapshot` for command `save_snapshot`: recursion limit exceeded at "
            "line 1 column 391");
  EXPECT_EQ(r.answer(2)["ok"], "x86_64");
}

// Lines as written by hand: white space, escapes, a repeated key (the later counts), an id that
// comes back as written, and a last line without a line feed.
TEST_F(RunnerTest, LinesAsWrittenByHand) {
  const RunnerOutput r =
      run(" { \"id\" : [1, \"a\"], \"c\\u006dd\" : \"open_folder\", \"args\" : { } }\r\n"
          "{\"id\":2,\"cmd\":\"normalize_tags\",\"args\":{\"tags\":[\"x\"],\"tags\":[\" Cat \"]}}\n"
          "{\"id\":3,\"cmd\":\"get_current_version\",\"window\":7}");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.raw.find("{\"id\":[1, \"a\"],\"err\":\"invalid args `folderPath`"), std::string::npos)
      << r.raw;
  EXPECT_EQ(r.answer(2)["ok"], json::array({"cat"})) << r.raw;
  EXPECT_EQ(r.answer(3)["ok"], "1.26.22");
}

TEST_F(RunnerTest, SetOverridesKnownSettingsOnly) {
  EXPECT_EQ(run("", {"--set", "giphy_api_base=http://127.0.0.1:9"}).status, 0);
  EXPECT_EQ(run("", {"--set", "no_such_setting=1"}).status, 2);
  EXPECT_EQ(run("", {"--set"}).status, 2);
  EXPECT_EQ(run("", {"--frobnicate"}).status, 2);
}

// A library document of the given items, as the page saves it.
json library_document(const json& gifs, const std::string& sort = "DateAddedDescending") {
  return {{"version", "V2"},
          {"indexed_folders", json::array()},
          {"gifs", gifs},
          {"sort_preference", sort},
          {"autoplay_enabled", true},
          {"view_mode", "grid"},
          {"view_preferences", json::object()},
          {"query", ""},
          {"filter_mode", "All"},
          {"tag_colors", json::object()},
          {"settings", json::object()},
          {"tag_sort_preference", "name"}};
}

// The library save as the program's page sends it: in parts, joined with the texts the window
// holds from the last one, through the shell's own reader; a body it refuses runs nothing and
// answers why.
TEST_F(RunnerTest, SavesInPartsAsThePageSendsThem) {
  const auto fixture = pel::testing::parts_fixture();
  const auto& save = fixture.session("a library save, then an edit of one item");
  const auto& cut = fixture.session("a call refused: cut short").calls[1];
  const auto parts = [](int id, const pel::testing::PartsCall& call) {
    return json{{"id", id}, {"cmd", "save_snapshot"}, {"parts", call.hex}};
  };
  const RunnerOutput r = run_in_turn({
      lines_of({parts(1, save.calls[0])}),
      lines_of({parts(2, save.calls[1])}),
      lines_of({{{"id", 3}, {"cmd", "load_snapshot"}},
                parts(4, cut),
                {{"id", 5}, {"cmd", "save_snapshot"}, {"parts", "4x"}}}),
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.answer(1), json({{"id", 1}, {"ok", nullptr}})) << r.raw;
  EXPECT_EQ(r.answer(2), json({{"id", 2}, {"ok", nullptr}})) << r.raw;
  const json loaded = r.answer(3);
  std::vector<std::string> titles;
  for (const auto& item : loaded["ok"]["gifs"]) titles.push_back(item["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"one", "two edited"})) << r.raw;
  EXPECT_EQ(r.answer(4), json({{"id", 4}, {"refused", "the arguments' parts are malformed"}}));
  EXPECT_LT(r.index_of({{"error", "\"parts\" is not a text of hex digits"}}), r.lines.size())
      << r.raw;
}

TEST_F(RunnerTest, CopyCountsTheUseAndSavesTheLibrary) {
  const fs::path gif = dir_ / "a.gif";
  std::ofstream(gif, std::ios::binary) << "GIF89a-bytes";
  const json item = {{"id", "3f2b8c4e-9a1d-4e5f-8b7a-6c5d4e3f2a1b"},
                     {"file_path", gif.string()},
                     {"file_name", "a.gif"},
                     {"file_size", 12},
                     {"date_added", "2026-01-01T00:00:00Z"},
                     {"title", "a"},
                     {"tags", json::array()},
                     {"usage_count", 4},
                     {"file_type", "gif"},
                     {"is_sticker", false},
                     {"indexed", true}};
  json stored = item;
  stored["usage_count"] = 9;
  const json snapshot = library_document(json::array({stored}));
  // The copy is sent once the library is saved: commands run side by side.
  const RunnerOutput r = run_in_turn(
      {lines_of({{{"id", 1}, {"cmd", "save_snapshot"}, {"args", {{"snapshot", snapshot}}}}}),
       lines_of({{{"id", 2}, {"cmd", "copy_to_clipboard"}, {"args", {{"item", item}}}}})});
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.answer(1).contains("ok")) << r.raw;
  ASSERT_TRUE(r.answer(2).contains("ok")) << r.raw;
  EXPECT_EQ(r.answer(2)["ok"]["usage_count"], 5);  // the sent count plus one, not the stored one
  EXPECT_LT(
      r.index_of({{"shell", "pasteboard_write"}, {"files", {gif.string()}}, {"gif_bytes", 12}}),
      r.lines.size());

  const fs::path file = dir_ / "data" / "Pel Loma" / "gif-library-snapshot.json";
  std::ifstream in(file);
  const json saved = json::parse(in);
  ASSERT_EQ(saved["gifs"].size(), 1u) << saved.dump();
  EXPECT_EQ(saved["gifs"][0]["usage_count"], 5);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A library kept in a synced folder through a linked snapshot file: every save reaches the
// synced file, and the link stays.
TEST_F(RunnerTest, ALinkedSnapshotFileStaysALinkAndItsTargetGetsEverySave) {
  const fs::path app = dir_ / "data" / "Pel Loma";
  const fs::path synced = dir_ / "Synced" / "library.json";
  fs::create_directories(app);
  fs::create_directories(synced.parent_path());
  std::ofstream(synced) << library_document(json::array(), "NameAscending").dump(2);
  fs::create_symlink(synced, app / "gif-library-snapshot.json");
  const auto save = [&](int id, const std::string& sort) {
    return lines_of({{{"id", id},
                      {"cmd", "save_snapshot"},
                      {"args", {{"snapshot", library_document(json::array(), sort)}}}}});
  };
  const RunnerOutput r =
      run_in_turn({lines_of({{{"id", 1}, {"cmd", "load_snapshot"}}}),
                   save(2, "UsageCountDescending"), save(3, "DateAddedDescending")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.answer(1)["ok"]["sort_preference"], "NameAscending") << r.raw;
  ASSERT_TRUE(r.answer(2).contains("ok")) << r.raw;
  ASSERT_TRUE(r.answer(3).contains("ok")) << r.raw;
  EXPECT_TRUE(fs::is_symlink(app / "gif-library-snapshot.json"));
  std::ifstream in(synced);
  EXPECT_EQ(json::parse(in)["sort_preference"], "DateAddedDescending");
  // No temporary file left beside the link or the target.
  for (const auto& folder : {app, synced.parent_path()}) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 1u) << folder << ": " << json(names).dump();
  }
}

// GIFs that other viewers open: frames without any colour table, and LZW data of minimum code
// size 11 (a photo of 256 colours written that way), get their frames and a preview.
TEST_F(RunnerTest, GifsThatOtherViewersOpenAreIndexedWithFramesAndAPreview) {
  namespace t = pel::test;
  const fs::path library = dir_ / "library";
  fs::create_directories(library);
  t::GifSpec bilevel{.width = 3, .height = 2};
  bilevel.frames = {{.delay_cs = 2, .indices = {0, 1, 1, 0, 0, 1}}, {.delay_cs = 3, .fill = 1}};
  auto no_table = t::encode_gif(bilevel);
  t::remove_global_palette(no_table);
  t::write_file(library / "no-table.gif", no_table.bytes);

  t::GifSpec photo{.width = 100, .height = 100};
  photo.global_palette.clear();
  for (unsigned i = 0; i < 256; ++i) {
    photo.global_palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2),
                                    static_cast<std::uint8_t>(255 - i)});
  }
  photo.frames = {{.delay_cs = 5, .indices = t::noise_indices(10000, 5, 256)},
                  {.delay_cs = 7, .indices = t::noise_indices(10000, 6, 256)}};
  auto wide = t::encode_gif(photo);
  for (std::size_t f = 0; f < 2; ++f) t::recode_frame(wide, f, photo.frames[f].indices, 11);
  t::write_file(library / "photo.gif", wide.bytes);

  const json folder = {{"id", "0b8f7a52-7c1e-4f0a-9d6b-2a4c8e1f3b5d"},
                       {"path", library.string()},
                       {"date_added", "2026-01-01T00:00:00Z"},
                       {"last_scan", nullptr},
                       {"error", nullptr}};
  const RunnerOutput r =
      run(lines_of({{{"id", 1},
                     {"cmd", "index_new_gifs_only"},
                     {"args", {{"folders", {folder}}, {"existingItems", json::array()}}}}}));
  EXPECT_EQ(r.status, 0);
  const json answer = r.answer(1);
  ASSERT_TRUE(answer.contains("ok")) << r.raw;
  std::map<std::string, json> added;
  for (const auto& item : answer["ok"]["changes"]["added"]) added[item["file_name"]] = item;
  ASSERT_EQ(added.size(), 2u) << r.raw;

  const auto colour = [&](std::uint8_t index) {
    const auto& c = photo.global_palette[index];
    return std::vector<std::uint8_t>{c.r, c.g, c.b, 255};
  };
  const struct {
    std::string name;
    unsigned width, height, frames, duration_ms;
    std::vector<std::uint8_t> first_two_pixels;
  } cases[] = {
      {"no-table.gif", 3, 2, 2, 50, {0, 0, 0, 255, 255, 255, 255, 255}},  // black, white
      {"photo.gif", 100, 100, 2, 120,
       [&] {
         auto two = colour(photo.frames[0].indices[0]);
         const auto second = colour(photo.frames[0].indices[1]);
         two.insert(two.end(), second.begin(), second.end());
         return two;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json& item = added[c.name];
    EXPECT_EQ(item["width"], c.width);
    EXPECT_EQ(item["height"], c.height);
    EXPECT_EQ(item["frame_count"], c.frames);
    EXPECT_EQ(item["duration_ms"], c.duration_ms);
    EXPECT_EQ(item["has_transparency"], false);
    ASSERT_TRUE(item["preview_path"].is_string()) << item.dump();
    const t::Png png = t::read_png(item["preview_path"].get<std::string>());
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    EXPECT_EQ(std::vector<std::uint8_t>(png.rgba.begin(), png.rgba.begin() + 8),
              c.first_two_pixels);
  }
}

TEST_F(RunnerTest, FinderCommandsReachAStandInOpenerAsOneArgument) {
  const fs::path log = dir_ / "opener.log";
  {
    std::ofstream script(dir_ / "bin" / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" << log.string() << "'\n";
  }
  fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
  const fs::path folder = dir_ / "My \"odd\" folder; rm -rf x";
  fs::create_directories(folder);
  const fs::path file = folder / "it's.gif";
  std::ofstream(file) << "GIF89a";

  const RunnerOutput r = run(lines_of({
      {{"id", 1}, {"cmd", "open_folder"}, {"args", {{"folderPath", folder.string()}}}},
      {{"id", 2}, {"cmd", "reveal_in_folder"}, {"args", {{"filePath", file.string()}}}},
      {{"id", 3}, {"cmd", "reveal_in_folder"}, {"args", {{"filePath", folder.string()}}}},
      {{"id", 4}, {"cmd", "open_folder"}, {"args", {{"folderPath", (dir_ / "gone").string()}}}},
      {{"id", 5},
       {"cmd", "show_in_finder"},
       {"args", {{"filePath", (dir_ / "gone.gif").string()}}}},
  }));
  EXPECT_EQ(r.answer(1)["ok"], nullptr);
  EXPECT_EQ(r.answer(2)["ok"], nullptr);
  EXPECT_EQ(r.answer(3)["err"], "File does not exist: " + folder.string());
  EXPECT_EQ(r.answer(4)["ok"], nullptr);
  EXPECT_EQ(r.answer(5)["ok"], nullptr);
  std::ifstream in(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  std::sort(calls.begin(), calls.end());  // the asynchronous commands may run in any order
  // One argument each: the folder opened and the revealed file's folder (no file manager answers
  // on this bus); nothing for the missing folder or the missing file.
  std::vector<std::string> expected = {"1:" + pel::platform::file_uri(folder.string()),
                                       "1:" + pel::platform::file_uri(folder.string())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls, expected) << r.raw;
}

// A file manager that takes 3 s to answer holds up only the reveal: a command sent after it is
// answered first, and the reveal still answers null once the file manager has shown the file.
TEST_F(RunnerTest, ASlowFileManagerHoldsUpOnlyTheReveal) {
  pel::test::FakeFileManager file_manager(std::chrono::seconds(3));
  ASSERT_TRUE(file_manager.ready()) << file_manager.error();
  const fs::path log = dir_ / "opener.log";
  std::ofstream(dir_ / "bin" / "xdg-open")
      << "#!/bin/sh\necho \"$1\" >> '" << log.string() << "'\n";
  fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
  const fs::path file = dir_ / "slow.gif";
  std::ofstream(file) << "GIF89a";
  const RunnerOutput r =
      run(lines_of({
              {{"id", 1}, {"cmd", "reveal_in_folder"}, {"args", {{"filePath", file.string()}}}},
              {{"id", 2}, {"cmd", "get_current_version"}},
              {{"id", 3}, {"cmd", "reveal_in_folder"}, {"args", {{"filePath", dir_.string()}}}},
          }),
          {}, {{"DBUS_SESSION_BUS_ADDRESS", file_manager.address()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.answer(1)["ok"], nullptr) << r.raw;
  EXPECT_EQ(r.answer(2)["ok"], "1.26.22") << r.raw;
  EXPECT_EQ(r.answer(3)["err"], "File does not exist: " + dir_.string()) << r.raw;
  EXPECT_LT(r.index_of(r.answer(2)), r.index_of(r.answer(1))) << r.raw;
  EXPECT_LT(r.index_of(r.answer(3)), r.index_of(r.answer(1))) << r.raw;
  EXPECT_EQ(file_manager.shown(), std::vector<std::string>{pel::platform::file_uri(file.string())});
  EXPECT_EQ(file_manager.answered(), 1u);
  EXPECT_FALSE(fs::exists(log));  // the folder was not opened besides
}

}  // namespace
