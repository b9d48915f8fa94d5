// A library save racing a native command that changes the library, through the command runner:
// whichever of the two changes the library last, a save that answered ok is in the file, the
// command's change is there unless the save replaced the library after it, and the file holds
// what memory holds.
//
// PEL_RUNNER_RACE_TRIES (default 10) and PEL_RUNNER_RACE_ITEMS (default 6000) set the number of
// tries and the library's size, so the race can be run long by hand, and
// PEL_RUNNER_RACE_PROGRAM another build's runner to compare with:
//   PEL_RUNNER_RACE_TRIES=300 build/tests/runner/test_runner --gtest_filter='LibraryRace*'

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/runner_process.hpp"
#include "support/http_server.hpp"
#include "support/media_fixtures.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t from_env(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The runner as a child that keeps running: lines go in when the test says, answers are read as
// they come.
class Runner {
 public:
  Runner(const fs::path& program, const std::vector<std::string>& args,
         const std::map<std::string, std::string>& env, const fs::path& diagnostics) {
    const pel::test::RunnerProcess process =
        pel::test::start_runner(program.string(), args, env, diagnostics);
    if (process.pid <= 0) return;
    pid_ = process.pid;
    input_ = process.input;
    output_ = process.output;
    reader_ = std::thread([this] { read_lines(); });
  }
  ~Runner() { finish(); }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  bool started() const { return pid_ > 0; }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t written = 0; written < text.size();) {
      const ssize_t n = ::write(input_, text.data() + written, text.size() - written);
      if (n <= 0) return;
      written += static_cast<std::size_t>(n);
    }
  }
  void send(const json& line) { send(line.dump()); }

  // The answer line of `id`; null when none came within the bound.
  json answer(const std::string& id, std::chrono::seconds bound = 120s) {
    std::unique_lock lock(mutex_);
    std::size_t at = 0;
    changed_.wait_for(lock, bound, [&] { return (at = find(id)) < lines_.size() || ended_; });
    return at < lines_.size() ? lines_[at] : json();
  }
  // Whether the answer of `first` came before that of `second` (both already answered).
  bool answered_before(const std::string& first, const std::string& second) {
    std::lock_guard lock(mutex_);
    return find(first) < find(second);
  }

  // Ends the input, waits for the pending answers and the exit; the exit status, -1 when killed.
  int finish() {
    if (pid_ <= 0) return status_;
    ::close(input_);
    if (reader_.joinable()) reader_.join();
    ::close(output_);
    status_ = pel::test::wait_for_exit(pid_);
    pid_ = -1;
    return status_;
  }

 private:
  std::size_t find(const std::string& id) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].is_object() && lines_[i].contains("id") && lines_[i]["id"] == id) return i;
    return lines_.size();
  }

  void read_lines() {
    std::string pending;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(output_, buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, static_cast<std::size_t>(n));
      std::vector<json> complete;
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        complete.push_back(json::parse(pending.substr(0, end), nullptr, false));
        pending.erase(0, end + 1);
      }
      std::lock_guard lock(mutex_);
      for (auto& l : complete) lines_.push_back(std::move(l));
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
  std::thread reader_;
  std::mutex mutex_;  // guards lines_ and ended_
  std::condition_variable changed_;
  std::vector<json> lines_;
  bool ended_ = false;
};

std::string uuid(std::uint32_t kind, std::uint32_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, n);
  return text;
}

json item_json(std::uint32_t n, const std::string& path) {
  return {{"id", uuid(1, n)},
          {"file_path", path},
          {"file_name", fs::path(path).filename().string()},
          {"file_size", 6},
          {"date_added", "2026-01-01T00:00:00Z"},
          {"title", "item " + std::to_string(n)},
          {"tags", json::array({"cats"})},
          {"usage_count", 0},
          {"file_type", "gif"},
          {"is_sticker", false},
          {"indexed", true}};
}

// The first item with this id; null when there is none.
const json* find_item(const json& library, const std::string& id) {
  for (const auto& item : library["gifs"])
    if (item["id"] == id) return &item;
  return nullptr;
}
json* find_item(json& library, const std::string& id) {
  return const_cast<json*>(find_item(std::as_const(library), id));
}

// Items whose id is `id`, removed.
void remove_item(json& library, const json& id) {
  auto& gifs = library["gifs"];
  for (auto it = gifs.begin(); it != gifs.end();) it = (*it)["id"] == id ? gifs.erase(it) : it + 1;
}

class LibraryRace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pel-runner-race-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "data" / "Pel Loma");
    fs::create_directories(dir_ / "library");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path snapshot_file() const {
    return dir_ / "data" / "Pel Loma" / "gif-library-snapshot.json";
  }

  fs::path dir_;
};

TEST_F(LibraryRace, ASaveThatAnsweredOkIsInTheFileBesideTheCommandsChange) {
  const std::size_t tries = from_env("PEL_RUNNER_RACE_TRIES", 10);
  const std::size_t size = std::max<std::size_t>(from_env("PEL_RUNNER_RACE_ITEMS", 6000), 100);
  const char* other = std::getenv("PEL_RUNNER_RACE_PROGRAM");
  const fs::path program =
      other != nullptr && *other != '\0' ? other : PEL_BINARY_DIR "/tools/pel-loma-commands";

  // The GIF every import downloads.
  pel::test::GifSpec spec{.width = 6, .height = 4};
  spec.frames = {{.delay_cs = 10}, {.delay_cs = 20, .transparent_index = 0, .fill = 0}};
  const auto gif_bytes = pel::test::encode_gif(spec).bytes;
  const std::string gif(gif_bytes.begin(), gif_bytes.end());
  pel::test::HttpServer server;
  server.set_handler([&](const auto&) { return pel::test::ScriptedResponse{.body = gif}; });

  // The library: a folder to rename, some transparent items for "add all stickers", and at its
  // start the items that deletions take, whose files are real (two for every try at most).
  const std::size_t deletable = std::min(size / 2, 2 * tries);
  const std::string folder_id = uuid(2, 1);
  json library = {{"version", "V2"},
                  {"indexed_folders", json::array({{{"id", folder_id},
                                                    {"path", (dir_ / "library").string()},
                                                    {"date_added", "2026-01-01T00:00:00Z"},
                                                    {"last_scan", nullptr},
                                                    {"error", nullptr}}})},
                  {"gifs", json::array()},
                  {"sort_preference", "DateAddedDescending"},
                  {"autoplay_enabled", true},
                  {"query", ""},
                  {"filter_mode", "All"}};
  for (std::uint32_t n = 0; n < size; ++n) {
    std::string path = "/nonexistent/pel-race/item-" + std::to_string(n) + ".gif";
    if (n < deletable) {
      path = (dir_ / "library" / ("deletable-" + std::to_string(n) + ".gif")).string();
      std::ofstream(path, std::ios::binary) << "GIF89a";
    }
    json item = item_json(n, path);
    if (n % 500 == 250) item["has_transparency"] = true;
    library["gifs"].push_back(std::move(item));
  }
  std::ofstream(snapshot_file()) << library.dump();

  Runner runner(program, {"--set", "giphy_api_base=" + server.base_url()},
                {{"XDG_DATA_HOME", (dir_ / "data").string()},
                 {"HOME", dir_.string()},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}},
                dir_ / "diagnostics.txt");
  ASSERT_TRUE(runner.started());
  runner.send(json{{"id", "load"}, {"cmd", "load_snapshot"}});
  const json loaded = runner.answer("load");
  ASSERT_TRUE(loaded.contains("ok")) << loaded.dump().substr(0, 500);
  json current = loaded["ok"];  // the library as the runner writes it
  ASSERT_EQ(current["gifs"].size(), size);

  const char* names[] = {"delete_gif", "delete_duplicate_gifs", "import_external_gif",
                         "rename_folder_display_name", "add_all_indexed_stickers"};
  // The command follows the save by 0 to 80 ms. The two meet in the library only when the save,
  // which has a whole library to read first, asks for it while the command is changing it, and
  // that moment differs by command and machine. So each command's delay hunts for it: a little
  // longer after a try where the command answered first, a little shorter after one where the
  // save did, with some spread around it.
  std::array<double, 5> meeting_ms;
  meeting_ms.fill(15.0);
  std::mt19937 spread(42);
  std::size_t next_deletable = 0;
  for (std::size_t t = 0; t < tries; ++t) {
    const std::size_t kind = t % 5;
    const double jitter = std::uniform_real_distribution<double>(-3.0, 3.0)(spread);
    const auto delay = std::chrono::microseconds(
        static_cast<std::int64_t>(1000.0 * std::clamp(meeting_ms[kind] + jitter, 0.0, 80.0)));
    SCOPED_TRACE(std::string(names[kind]) + " sent " + std::to_string(delay.count() / 1000) +
                 " ms after the save, try " + std::to_string(t + 1));
    const std::string tag = "edit-" + std::to_string(t);
    const std::string edited = uuid(1, deletable + (t * 7) % (size - deletable));

    // The page's save: the library with one tag edit, as the page holds it before the command.
    json sent = current;
    ASSERT_NE(find_item(sent, edited), nullptr);
    (*find_item(sent, edited))["tags"].push_back(tag);
    if (kind == 4) {
      for (auto& item : sent["gifs"])
        if (item.value("has_transparency", false)) item["is_sticker"] = false;
    }

    json command = {{"id", "cmd-" + std::to_string(t)}, {"cmd", names[kind]}};
    // The library after the command's change, had it come after the save.
    std::function<void(json&, const json&)> change;
    switch (kind) {
      case 0: {
        ASSERT_LT(next_deletable, deletable);
        const json* found = find_item(current, uuid(1, next_deletable++));
        ASSERT_NE(found, nullptr);
        const json target = *found;
        command["args"] = {{"item", target}};
        change = [=](json& l, const json&) { remove_item(l, target["id"]); };
        break;
      }
      case 1: {
        ASSERT_LT(next_deletable + 1, deletable);
        const json a = uuid(1, next_deletable++);
        const json b = uuid(1, next_deletable++);
        command["args"] = {{"ids", {a, b}}};
        change = [=](json& l, const json&) {
          remove_item(l, a);
          remove_item(l, b);
        };
        break;
      }
      case 2:
        command["args"] = {{"item",
                            {{"external_id", "race-" + std::to_string(t)},
                             {"provider", "giphy"},
                             {"title", "race"},
                             {"gif_url", server.url("/race.gif")},
                             {"tags", json::array({"race"})}}}};
        change = [](json& l, const json& answer) { l["gifs"].push_back(answer); };
        break;
      case 3: {
        const std::string name = "Folder " + std::to_string(t);
        command["args"] = {{"folderId", folder_id}, {"newName", name}};
        change = [=](json& l, const json&) { l["indexed_folders"][0]["display_name"] = name; };
        break;
      }
      default:
        change = [](json& l, const json&) {
          for (auto& item : l["gifs"])
            if (item.value("has_transparency", false)) item["is_sticker"] = true;
        };
        break;
    }

    const std::string save_id = "save-" + std::to_string(t);
    runner.send(json{{"id", save_id}, {"cmd", "save_snapshot"}, {"args", {{"snapshot", sent}}}});
    std::this_thread::sleep_for(delay);
    runner.send(command);
    const json saved = runner.answer(save_id);
    const json changed = runner.answer(command["id"]);
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    ASSERT_TRUE(changed.contains("ok")) << changed.dump().substr(0, 500);
    meeting_ms[kind] += runner.answered_before(command["id"], save_id) ? 1.0 : -1.0;

    // The export writes the library in memory in the form of the snapshot file.
    const fs::path exported = dir_ / "memory.json";
    runner.send(json{{"id", "export-" + std::to_string(t)},
                     {"cmd", "export_library"},
                     {"args", {{"filePath", exported.string()}}}});
    ASSERT_TRUE(runner.answer("export-" + std::to_string(t)).contains("ok"));
    const std::string file_text = slurp(snapshot_file());
    const json file = json::parse(file_text);

    const json* kept = find_item(file, edited);
    ASSERT_NE(kept, nullptr);
    const auto& tags = (*kept)["tags"];
    EXPECT_TRUE(std::find(tags.begin(), tags.end(), tag) != tags.end())
        << "the save answered ok, but the file lacks its edit";
    EXPECT_TRUE(slurp(exported) == file_text) << "the file differs from the library in memory";
    json after = sent;
    change(after, changed["ok"]);
    EXPECT_TRUE(file == after || file == sent)
        << "the file is neither the save followed by the command's change nor the save alone";
    if (::testing::Test::HasFailure()) break;
    current = file;
  }

  EXPECT_EQ(runner.finish(), 0);
  const std::string diagnostics = slurp(dir_ / "diagnostics.txt");
  EXPECT_EQ(diagnostics.find("lock order violated"), std::string::npos) << diagnostics;
}

}  // namespace
