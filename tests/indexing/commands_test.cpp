// The indexing commands on real temporary trees. Handlers are called directly with a headless
// shell whose event observer can act at a chosen event (to cancel mid-run), and once through the
// real dispatcher.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/derived_data.hpp"
#include "commands/folder_scan_time.hpp"
#include "commands/harness.hpp"
#include "commands/new_files.hpp"
#include "commands/reindex.hpp"
#include "commands/scan.hpp"
#include "commands/sync.hpp"
#include "indexer/temp_dir.hpp"
#include "json/writer.hpp"
#include "main/startup.hpp"
#include "shells/headless/headless_shell.hpp"
#include "support/media_fixtures.hpp"

namespace pel::commands {
namespace {

namespace fs = std::filesystem;
using agents::GifItem;
using agents::IndexedFolder;
using nlohmann::json;

// Both frames have a delay of 10 centiseconds, and only the first can carry a transparent colour
// index. The tests rely on this shape: 4 x 4 pixels, a frame count of 2, and transparency exactly
// when the argument is true. Missing parent folders are created, so callers can name nested paths
// directly.
void write_gif(const fs::path& path, bool transparent = false) {
  test::GifSpec spec{.width = 4, .height = 4};
  spec.frames = {{.delay_cs = 10,
                  .transparent_index = transparent ? std::optional<std::uint8_t>(1) : std::nullopt},
                 {.delay_cs = 10, .fill = 2}};
  fs::create_directories(path.parent_path());
  test::write_file(path, test::encode_gif(spec).bytes);
}

// Each call makes a new random id, so two calls for the same path give two different folders. Keep
// the returned object where the id matters later.
IndexedFolder folder(const fs::path& path) {
  IndexedFolder f;
  f.id = agents::Uuid::new_v4();
  f.path = path.string();
  return f;
}

// The size is read from disk, and `fs::file_size` throws when the path does not exist. Tests that
// need an item for a vanished file therefore build it from a real one and overwrite `file_path`
// afterwards.
GifItem pending_item(const fs::path& path) {
  return GifItem::create(path.string(), path.filename().string(),
                         static_cast<std::int64_t>(fs::file_size(path)), path.filename().string());
}

// Progress events as (event, current, total, file) for exact comparisons.
std::string brief(const json& e) {
  // The payload must hold all three keys, because the const `operator[]` does not add or tolerate
  // a missing one. A `snapshot_updated` event has only a reason, so tests that expect one use
  // `raw_events()` instead. A null file becomes the word null, as in "indexing_progress 0/2 null".
  const json& p = e["payload"];
  std::string file = p["current_file"].is_null() ? "null" : p["current_file"].get<std::string>();
  return e["event"].get<std::string>() + " " + std::to_string(p["current_count"].get<int>()) + "/" +
         std::to_string(p["total_count"].get<int>()) + " " + file;
}

// Runs each command against a headless shell and an app state whose data folder and snapshot file
// lie in a temporary directory. Every event is recorded first and then passed to an optional hook,
// which is how a test cancels a run at an exact point. Tests put GIFs in `tree_`, call a command
// with `ctx()`, and then compare the answer, the recorded events and the saved snapshot.
class IndexingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, because the pointer from `getenv` may no longer be valid after
    // the `setenv` below.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_xdg_ = old;
    ::setenv("XDG_DATA_HOME", (data_.path()).c_str(), 1);
    shells::HeadlessOptions options;
    options.on_event = [this](std::string_view event, std::string_view payload) {
      json e = {{"event", event}, {"payload", json::parse(payload)}};
      std::function<void(const json&)> hook;
      {
        // The event is stored and the hook copied under the lock, but the hook runs after the lock
        // is released. The mutex is not recursive, so a hook that called `events()` or caused
        // another event while it was held would deadlock.
        std::lock_guard lock(mutex_);
        events_.push_back(e);
        hook = on_event_;
      }
      // Called on the thread that sends the event, before the send returns. A cancel request made
      // here is thus set before that thread goes on to its next step.
      if (hook) hook(e);
    };
    shell_ = std::make_unique<shells::HeadlessShell>(std::move(options));
    state_ = main::make_app_state({.pasteboard = nullptr,
                                   .launcher = nullptr,
                                   .clock = nullptr,
                                   .snapshot_path = snapshot_file(),
                                   .allow_legacy_fallback = false});
  }
  void TearDown() override {
    // An unset variable and an empty one are different states, so the variable is removed again if
    // it was not set before the test.
    if (saved_xdg_) {
      ::setenv("XDG_DATA_HOME", saved_xdg_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }

  CommandContext ctx() { return {*shell_, *state_, "main"}; }
  fs::path snapshot_file() const { return data_.path() / "snapshot.json"; }
  fs::path previews() const { return data_.path() / "Pel Loma" / "previews"; }
  // Cancels every run when an event matching `when` is sent.
  void cancel_at(std::function<bool(const json&)> when) {
    // The hook stays installed until the end of the test or the next call, so one `cancel_at` also
    // cuts short later runs in the same test. The predicate is copied into the hook and may
    // outlive the caller's lambda.
    std::lock_guard lock(mutex_);
    on_event_ = [this, when](const json& e) {
      if (when(e)) (void)cancel_indexing(ctx());
    };
  }
  std::vector<std::string> events() {
    // Formats the events under the lock and returns copies, so the result does not change if more
    // events arrive.
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const json& e : events_) out.push_back(brief(e));
    return out;
  }
  std::vector<json> raw_events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Members are destroyed in reverse order, so both temporary directories outlive the shell and
  // the state that use paths inside them.
  test::TempDir tree_;
  test::TempDir data_;
  std::optional<std::string> saved_xdg_;
  std::unique_ptr<shells::HeadlessShell> shell_;
  std::shared_ptr<AppState> state_;
  std::mutex mutex_;  // guards events_ and on_event_
  std::vector<json> events_;
  std::function<void(const json&)> on_event_;
};

// One run over a tree that mixes new files, a known pending one and entries that only look like
// images. The new files are handled first, as a run of their own with its own complete event, and
// the pending item follows in a second run.
TEST_F(IndexingCommands, NewFilesAreIndexedOnceWithTheExactEventsAndPendingItemsCompleted) {
  const fs::path root = tree_.path() / "lib";
  write_gif(root / "a.gif", /*transparent=*/true);
  write_gif(root / "nested" / "b.gif");
  write_gif(root / "known.gif");
  fs::create_directories(root / "x.gif");                   // a folder with a GIF name
  fs::create_symlink(root / "a.gif", root / "link.gif");    // a link is not followed
  ASSERT_EQ(::mkfifo((root / "x.webp").c_str(), 0600), 0);  // never opened
  const GifItem known = pending_item(root / "known.gif");

  // The folders overlap: b.gif is reachable through both `root` and `nested`, yet must be added
  // only once.
  auto result = index_new_gifs_only(ctx(), {folder(root), folder(root / "nested")}, {known});
  ASSERT_TRUE(result) << result.error();

  const std::string a = (root / "a.gif").string(), b = (root / "nested" / "b.gif").string();
  std::vector<std::string> added;
  for (const GifItem& item : result->changes.added) added.push_back(item.file_path);
  // The order in which a directory lists its entries is not fixed, so the paths are sorted before
  // the comparison.
  std::ranges::sort(added);
  EXPECT_EQ(added, (std::vector<std::string>{a, b})) << "each file once, nothing else";
  for (const GifItem& item : result->changes.added) {
    EXPECT_TRUE(item.indexed);
    EXPECT_EQ(item.width, 4u);
    EXPECT_EQ(item.frame_count, 2u);
    ASSERT_TRUE(item.preview_path);
    EXPECT_TRUE(fs::exists(*item.preview_path));
    EXPECT_EQ(item.has_transparency, item.file_path == a);
  }
  ASSERT_EQ(result->items.size(), 3u);
  EXPECT_EQ(result->items[0].id, known.id);
  EXPECT_TRUE(result->items[0].indexed) << "the pending existing item was completed";

  // The names come from the answer because the walk order is not known beforehand. The event check
  // below then proves that events and added items share one order.
  const std::string first = result->changes.added[0].file_path;
  const std::string second = result->changes.added[1].file_path;
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "indexing_progress 0/2 null", "indexing_progress 1/2 " + first,
                          "indexing_progress 2/2 " + second, "indexing_complete 2/2 null",
                          "indexing_progress 0/1 null", "indexing_progress 1/1 " + known.file_path,
                          "indexing_complete 1/1 null"}));
}

// Many new files are indexed on several threads; the events, the added items and their dates
// still follow the walk order, one file after another.
TEST_F(IndexingCommands, ManyNewFilesAreReportedAndAddedInWalkOrder) {
  // The files are spread over four folders of 20 each. Every third one is transparent, so a result
  // attached to the wrong file would show up as a wrong transparency.
  for (int i = 0; i < 80; ++i) {
    write_gif(tree_.path() / ("sub-" + std::to_string(i % 4)) / ("f" + std::to_string(i) + ".gif"),
              i % 3 == 0);
  }
  auto result = index_new_gifs_only(ctx(), {folder(tree_.path())}, {});
  ASSERT_TRUE(result) << result.error();
  const auto& added = result->changes.added;
  ASSERT_EQ(added.size(), 80u);
  std::vector<std::string> expected{"indexing_progress 0/80 null"};
  for (std::size_t i = 0; i < added.size(); ++i) {
    expected.push_back("indexing_progress " + std::to_string(i + 1) + "/80 " + added[i].file_path);
    if (i > 0) {
      // Equal dates are allowed, since two items may be stamped within the same clock step; only a
      // step backwards fails.
      EXPECT_LE(added[i - 1].date_added, added[i].date_added) << i;
    }
    EXPECT_EQ(added[i].frame_count, 2u);
    // Recovers the file's number from its name: "f12.gif" has the stem "f12", which gives 12, and
    // 12 % 3 is 0, so that file was written as transparent.
    const bool transparent =
        std::stoi(fs::path(added[i].file_path).stem().string().substr(1)) % 3 == 0;
    EXPECT_EQ(added[i].has_transparency, transparent) << added[i].file_path;
  }
  expected.push_back("indexing_complete 80/80 null");
  EXPECT_EQ(events(), expected);
  // With no existing items passed in, the full list is exactly the added ones, in the same order.
  EXPECT_EQ(result->items, added);
}

// The counterpart of the first test. With nothing new to add, the run ends after a 0/0 progress
// and a 0/0 complete event, and the pending item stays as it was passed in.
TEST_F(IndexingCommands, NoNewFilesAnswersTheItemsUnchangedWithoutCompletingPendingOnes) {
  write_gif(tree_.path() / "known.gif");
  const GifItem known = pending_item(tree_.path() / "known.gif");
  auto result = index_new_gifs_only(ctx(), {folder(tree_.path())}, {known});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->items, std::vector{known});
  EXPECT_TRUE(result->changes.added.empty());
  EXPECT_EQ(events(),
            (std::vector<std::string>{"indexing_progress 0/0 null", "indexing_complete 0/0 null"}));
}

// The cancel flag is shared state that outlives a single command. This test checks who clears it,
// who ignores it, and what a run returns when it is set midway.
TEST_F(IndexingCommands, CancelRequestsStopRunsOnlyWhileTheyRun) {
  for (int i = 0; i < 3; ++i) write_gif(tree_.path() / ("f" + std::to_string(i) + ".gif"));

  // A request left from earlier is withdrawn by the commands that clear the flag.
  ASSERT_TRUE(cancel_indexing(ctx()));
  auto scanned = scan_folders(ctx(), {folder(tree_.path())});
  ASSERT_TRUE(scanned) << scanned.error();
  ASSERT_EQ(scanned->size(), 3u);

  // has_new_gifs neither clears nor reads the flag.
  ASSERT_TRUE(cancel_indexing(ctx()));
  EXPECT_EQ(has_new_gifs(ctx(), {folder(tree_.path())}, {}), true);
  // Still set after the call, so the check for new files left the request in place for whatever
  // runs next.
  EXPECT_TRUE(state_->indexer.lock()->cancel_flag->load());

  // During the walk of a re-scan: the error, and no complete event.
  cancel_at([](const json& e) { return e["payload"]["current_count"] == 1; });
  auto synced = sync_index_with_progress(ctx(), {folder(tree_.path())}, {});
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error(), "Indexing cancelled");
  for (const std::string& e : events()) EXPECT_FALSE(e.starts_with("indexing_complete")) << e;

  // During the rendering loop of the new-file run.
  events_.clear();
  // The hook from above is still installed and cancels again at the first finished file. Reaching
  // that event at all shows that the request left by the previous run was withdrawn at the start.
  auto fresh = index_new_gifs_only(ctx(), {folder(tree_.path())}, {});
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error(), "Indexing cancelled");
  // The last event is 1/3, so the run reported no second file and sent no complete event. The file
  // name is taken from the event itself because the walk order is not fixed.
  EXPECT_EQ(events().back(), "indexing_progress 1/3 " +
                                 raw_events().back()["payload"]["current_file"].get<std::string>());
}

// Unlike the sync and new-file runs, this pass treats a cancel as an early end. It returns all the
// items, finished or not, and still sends a complete event.
TEST_F(IndexingCommands, ACancelledUnindexedPassAnswersWhatItDidWithoutError) {
  std::vector<GifItem> items;
  for (int i = 0; i < 3; ++i) {
    write_gif(tree_.path() / ("p" + std::to_string(i) + ".gif"));
    items.push_back(pending_item(tree_.path() / ("p" + std::to_string(i) + ".gif")));
  }
  ASSERT_TRUE(cancel_indexing(ctx()));  // withdrawn at the start
  cancel_at([](const json& e) { return e["payload"]["current_count"] == 1; });
  auto result = index_unindexed_files(ctx(), items);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 3u);
  EXPECT_TRUE((*result)[0].indexed);
  EXPECT_FALSE((*result)[1].indexed);
  EXPECT_FALSE((*result)[2].indexed);
  // The complete event carries the number actually done, 1 of 3, and not the total twice. Here the
  // order is known, because the pass follows the list it was given.
  EXPECT_EQ(events(), (std::vector<std::string>{"indexing_progress 0/3 null",
                                                "indexing_progress 1/3 " + items[0].file_path,
                                                "indexing_complete 1/3 null"}));
}

TEST_F(IndexingCommands, SyncRecognisesAMoveAndCompletesPendingItems) {
  const fs::path root = tree_.path();
  write_gif(root / "one" / "Clip.gif");
  write_gif(root / "stay.gif");
  GifItem moved = pending_item(root / "one" / "Clip.gif");
  // Marked as indexed so that only stay.gif is left for the completing pass, which is why its
  // events count to 1 and not 2.
  moved.indexed = true;
  moved.tags = {"favorite"};
  GifItem pending = pending_item(root / "stay.gif");
  fs::create_directories(root / "two");
  // The file changes both its folder and the case of its name, from Clip.gif to clip.gif, and must
  // still be matched to its old item.
  fs::rename(root / "one" / "Clip.gif", root / "two" / "clip.gif");

  auto result = sync_index_with_progress(ctx(), {folder(root)}, {moved, pending});
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->changes.moved.size(), 1u);
  EXPECT_EQ(result->changes.moved[0].to_path, (root / "two" / "clip.gif").string());
  EXPECT_TRUE(result->changes.added.empty());
  EXPECT_TRUE(result->changes.removed.empty());
  ASSERT_EQ(result->items.size(), 2u);
  for (const GifItem& item : result->items) {
    EXPECT_TRUE(item.indexed) << item.file_path;
    if (item.id == moved.id) {
      EXPECT_EQ(item.tags, moved.tags);
    }
  }
  const auto seen = events();
  // Seven events are two runs in a row: 0/2, 1/2, 2/2 and complete for the walk, then 0/1, 1/1 and
  // complete for the one pending item.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0], "indexing_progress 0/2 null");
  EXPECT_EQ(seen[3], "indexing_complete 2/2 null");
  EXPECT_EQ(seen[4], "indexing_progress 0/1 null");
  EXPECT_EQ(seen[6], "indexing_complete 1/1 null");

  // Without progress: the same merge, pending items stay pending.
  auto plain = sync_index(ctx(), {folder(root)}, {pending});
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->items.size(), 2u);
  for (const GifItem& item : plain->items) EXPECT_EQ(item.indexed, item.id != pending.id);
  ASSERT_EQ(plain->changes.added.size(), 1u) << "the moved file, unknown to this item list";
}

TEST_F(IndexingCommands, FullReindexKeepsTheUserDataOfSurvivingPathsAndSaves) {
  // With no folders in the snapshot the command answers an error before saving, so no snapshot
  // file appears.
  EXPECT_EQ(reindex_all_folders(ctx()).error(), "No folders to reindex");
  EXPECT_FALSE(fs::exists(snapshot_file()));

  write_gif(tree_.path() / "kept.gif");
  GifItem kept = pending_item(tree_.path() / "kept.gif");
  kept.indexed = true;
  kept.tags = {"favorite", "hidden"};
  kept.usage_count = 7;
  kept.title = "My title";
  kept.is_sticker = true;
  kept.preview_path = "/old.png";
  {
    // The block ends the lock before the command runs, since the command has to reach the same
    // snapshot.
    auto snapshot = state_->snapshot.lock();
    snapshot->indexed_folders = {folder(tree_.path()), folder(tree_.path() / "gone")};
    snapshot->gifs = {kept, pending_item(tree_.path() / "kept.gif")};
    // The second item was built from kept.gif because `pending_item` needs a real file. Its path
    // now points at nothing, so the reindex must drop it, leaving one item.
    snapshot->gifs.back().file_path = "/vanished.gif";
  }
  ASSERT_TRUE(cancel_indexing(ctx()));  // an earlier request does not stop it
  auto result = reindex_all_folders(ctx());
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 1u);
  const GifItem& item = result->front();
  EXPECT_EQ(item.id, kept.id);
  EXPECT_EQ(item.tags, kept.tags);
  EXPECT_EQ(item.usage_count, 7);
  EXPECT_EQ(item.title, "My title");
  EXPECT_TRUE(item.is_sticker);
  // What was derived from the image is reset, so the item is pending again and has no preview,
  // while the id and the user's own data above survive.
  EXPECT_FALSE(item.indexed);
  EXPECT_FALSE(item.preview_path);

  const json saved = json::parse(std::ifstream(snapshot_file()));
  ASSERT_EQ(saved["gifs"].size(), 1u);
  EXPECT_EQ(saved["gifs"][0]["id"], kept.id.to_string());
  EXPECT_FALSE(saved["indexed_folders"][0]["last_scan"].is_null());
  // A folder that is not there was not scanned: it says why, and keeps its scan time.
  EXPECT_TRUE(saved["indexed_folders"][1]["last_scan"].is_null());
  EXPECT_EQ(saved["indexed_folders"][1]["error"], "No such file or directory");
}

TEST_F(IndexingCommands, FullReindexKeepsImportedGifsWhoseFileIsStillThere) {
  // Imports live in the application folder, which walks never visit.
  const fs::path imports = data_.path() / "Pel Loma" / "imports";
  write_gif(imports / "giphy_a.gif");
  write_gif(tree_.path() / "walked.gif");
  GifItem imported = pending_item(imports / "giphy_a.gif");
  imported.indexed = true;
  imported.tags = {"giphy", "cat"};
  imported.preview_path = (previews() / "giphy_a.png").string();
  imported.width = 4;
  GifItem removed = pending_item(imports / "giphy_a.gif");
  // Same kind of item as `imported`, but its file was never written. The pair shows that an import
  // is kept only because its file still exists.
  removed.file_path = (imports / "giphy_gone.gif").string();
  {
    auto snapshot = state_->snapshot.lock();
    snapshot->indexed_folders = {folder(tree_.path())};
    snapshot->gifs = {imported, removed};
  }
  auto result = reindex_all_folders(ctx());
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 2u);
  // Walked items come first and the kept imports after them; the saved file below has the same
  // order.
  EXPECT_EQ(result->at(0).file_path, (tree_.path() / "walked.gif").string());
  EXPECT_EQ(result->at(1), imported) << "kept as it was, not re-walked";
  EXPECT_EQ(state_->snapshot.lock()->gifs, *result);
  const json saved = json::parse(std::ifstream(snapshot_file()));
  ASSERT_EQ(saved["gifs"].size(), 2u);
  EXPECT_EQ(saved["gifs"][1]["tags"], json({"giphy", "cat"}));
}

TEST_F(IndexingCommands, DerivedDataReportsEvery25ItemsSavesAndThenCompletes) {
  {
    auto snapshot = state_->snapshot.lock();
    // Sixty items give two full steps of 25 and a remainder, so progress is expected at 0, 25, 50
    // and 60. The paths do not exist, so nothing can be derived from them.
    for (int i = 0; i < 60; ++i) {
      snapshot->gifs.push_back(GifItem::create("/missing/" + std::to_string(i) + ".gif",
                                               std::to_string(i) + ".gif", 1, "t"));
      snapshot->gifs.back().preview_path = "/old.png";
      snapshot->gifs.back().has_transparency = true;
    }
  }
  // Neither option: one event, nothing written.
  auto untouched = reindex_gif_derived_data(ctx(), {});
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->size(), 60u);
  EXPECT_FALSE(fs::exists(snapshot_file()));
  ASSERT_EQ(raw_events().size(), 1u);
  // Comparing the dumped text checks key names, value types and nulls in one go. It works because
  // `nlohmann::json` keeps object keys sorted, whatever order they were set in.
  EXPECT_EQ(raw_events()[0]["payload"].dump(),
            R"({"current_count":60,"current_file":null,"current_folder":"Derived data",)"
            R"("mode":"derived","ok":true,"total_count":60})");

  events_.clear();
  auto result =
      reindex_gif_derived_data(ctx(), {.preview_images = true, .sticker_suggestions = true});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::is_directory(previews()));
  // The old path and transparency are cleared and not left stale, because the files cannot be
  // read.
  EXPECT_FALSE((*result)[0].preview_path);
  EXPECT_FALSE((*result)[0].has_transparency);
  std::vector<std::string> seen;
  for (const json& e : raw_events())
    seen.push_back(e["event"].get<std::string>() + " " + e["payload"].dump());
  // The order matters as much as the content: the snapshot update is announced before the complete
  // event. File names count from zero, so the event after 25 items names 24.gif.
  EXPECT_EQ(
      seen,
      (std::vector<std::string>{
          R"(indexing_progress {"current_count":0,"current_file":null,"current_folder":"Derived data","total_count":60})",
          R"(indexing_progress {"current_count":25,"current_file":"24.gif","current_folder":"Derived data","total_count":60})",
          R"(indexing_progress {"current_count":50,"current_file":"49.gif","current_folder":"Derived data","total_count":60})",
          R"(indexing_progress {"current_count":60,"current_file":"59.gif","current_folder":"Derived data","total_count":60})",
          R"(snapshot_updated {"reason":"derived_data_reindexed"})",
          R"(indexing_complete {"current_count":60,"current_file":null,"current_folder":"Derived data","mode":"derived","ok":true,"total_count":60})"}));
  const json saved = json::parse(std::ifstream(snapshot_file()));
  EXPECT_EQ(saved["gifs"].size(), 60u);
}

// All ids are checked before any folder is changed, so one bad id leaves every scan time and the
// snapshot file untouched.
TEST_F(IndexingCommands, ScanTimesAreStampedOnlyWhenEveryIdIsValid) {
  IndexedFolder a = folder("/a"), b = folder("/b");
  state_->snapshot.lock()->indexed_folders = {a, b};
  std::string upper = a.id.to_string();
  std::ranges::transform(upper, upper.begin(), ::toupper);

  // The valid id comes first on purpose. If ids were applied one by one, folder `a` would already
  // be stamped when the second one failed.
  auto bad = update_folder_scan_timestamps(ctx(), {upper, "not-a-uuid"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Invalid folder ID: ")) << bad.error();
  EXPECT_FALSE(state_->snapshot.lock()->indexed_folders[0].last_scan);
  EXPECT_FALSE(fs::exists(snapshot_file()));

  // Upper case, a repeated id and the urn:uuid: form all name the same folder, and each is
  // accepted.
  ASSERT_TRUE(update_folder_scan_timestamps(ctx(), {upper, upper, "urn:uuid:" + a.id.to_string()}));
  auto snapshot = state_->snapshot.lock();
  EXPECT_TRUE(snapshot->indexed_folders[0].last_scan);
  EXPECT_FALSE(snapshot->indexed_folders[1].last_scan);
  EXPECT_TRUE(fs::exists(snapshot_file()));
}

TEST_F(IndexingCommands, AnUnreadableSubFolderIsSkippedAlone) {
  // The superuser can read a folder whatever its mode, so the locked folder would be walked and
  // the test would fail for no good reason.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  write_gif(tree_.path() / "ok.gif");
  write_gif(tree_.path() / "locked" / "hidden.gif");
  fs::permissions(tree_.path() / "locked", fs::perms::none);
  auto result = scan_folders(ctx(), {folder(tree_.path())});
  // Restored before the first assertion, because a failed `ASSERT` returns at once and the
  // temporary directory could then not be emptied.
  fs::permissions(tree_.path() / "locked", fs::perms::owner_all);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->front().file_name, "ok.gif");
}

// The library of the outside-change tests: four tagged GIFs of distinct content in `lib`, indexed
// by a refresh (so their previews exist), and a second folder `other` with one tagged GIF.
struct Library {
  // Index 0 is `lib` and index 1 is `other`; `saved_error` and the scan time checks use these
  // positions.
  std::vector<IndexedFolder> folders;
  // In walk order, with the folders one after the other, so the last item is the one in `other`.
  // The tests rely on this when they take `items.back()`.
  std::vector<GifItem> items;
};

// Only the fill colour differs between calls, so the files have different content but the same
// frame size.
void write_distinct_gif(const fs::path& path, std::uint8_t fill) {
  test::GifSpec spec{.width = 4, .height = 4};
  spec.frames = {{.delay_cs = 10, .fill = fill}};
  fs::create_directories(path.parent_path());
  test::write_file(path, test::encode_gif(spec).bytes);
}

// Sorted so that comparisons do not depend on the walk. Duplicates are kept, which lets
// `expect_identities_kept` find them.
std::vector<std::string> item_paths(const std::vector<GifItem>& items) {
  std::vector<std::string> out;
  for (const GifItem& item : items) out.push_back(item.file_path);
  std::ranges::sort(out);
  return out;
}

// Returns a pointer into `items`, or null if the id is absent. It is valid only while that vector
// lives and is not changed.
const GifItem* with_id(const std::vector<GifItem>& items, const agents::Uuid& id) {
  const auto found = std::ranges::find(items, id, &GifItem::id);
  return found == items.end() ? nullptr : &*found;
}

// Tests what happens when files are changed behind the application's back. Each test indexes a
// small library, alters the tree directly on disk, runs a refresh or a full reindex, and compares
// the result with the old items by id.
class OutsideChanges : public IndexingCommands {
 protected:
  fs::path lib() const { return tree_.path() / "lib"; }
  fs::path other() const { return tree_.path() / "other"; }

  Library index_library() {
    // Same size, other content: only the image tells the renamed file apart.
    write_distinct_gif(lib() / "rename.gif", 1);
    write_distinct_gif(lib() / "move.gif", 2);
    write_distinct_gif(lib() / "delete.gif", 3);
    write_distinct_gif(lib() / "stay.gif", 4);
    write_distinct_gif(other() / "kept.gif", 5);
    Library library{{folder(lib()), folder(other())}, {}};
    auto indexed = index_new_gifs_only(ctx(), library.folders, {});
    // `EXPECT` and not `ASSERT`, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(indexed) << indexed.error();
    library.items = indexed->items;
    for (GifItem& item : library.items) {
      item.tags = {"tag of " + item.file_name};
      item.usage_count = 3;
      item.is_sticker = true;
    }
    // A full reindex takes no folders or items as arguments and works from the snapshot, so the
    // library must be stored there as well as returned.
    auto snapshot = state_->snapshot.lock();
    snapshot->indexed_folders = library.folders;
    snapshot->gifs = library.items;
    return library;
  }

  // rename.gif renamed in place, move.gif moved into a new subfolder, delete.gif deleted, and the
  // folder `other` replaced by a file (no permission binds the superuser the tests run as).
  void change_outside() {
    fs::rename(lib() / "rename.gif", lib() / "renamed now.gif");
    fs::create_directories(lib() / "sub");
    fs::rename(lib() / "move.gif", lib() / "sub" / "move.gif");
    fs::remove(lib() / "delete.gif");
    // Moved aside and not deleted, so that a test can put the folder back and check that its error
    // goes away.
    fs::rename(other(), tree_.path() / "other-away");
    std::ofstream(other()) << "not a folder";
  }

  // Every item of `before` but the deleted one is in `after` once, by id, with its user data.
  void expect_identities_kept(const std::vector<GifItem>& before,
                              const std::vector<GifItem>& after) {
    for (const GifItem& old : before) {
      const GifItem* now = with_id(after, old.id);
      // Skipped because the two commands differ here: a refresh keeps the item of a deleted file,
      // while a full reindex drops it. Each test checks that through its own list of paths.
      if (old.file_name == "delete.gif") continue;
      // A failure here leaves only this helper; the calling test goes on.
      ASSERT_NE(now, nullptr) << old.file_path;
      EXPECT_EQ(now->tags, old.tags) << old.file_path;
      EXPECT_EQ(now->usage_count, 3) << old.file_path;
      EXPECT_TRUE(now->is_sticker) << old.file_path;
    }
    std::vector<std::string> paths = item_paths(after);
    // `unique` returns the leftover tail after moving duplicates out of the way, so an empty tail
    // means no path occurs twice. It compares neighbours only and therefore needs the sorted list.
    EXPECT_EQ(std::ranges::unique(paths).begin(), paths.end()) << "a file listed twice";
  }

  std::optional<std::string> saved_error(std::size_t folder) {
    // Read from the file and not from the state in memory, so it also proves that the error was
    // saved.
    const json saved = json::parse(std::ifstream(snapshot_file()));
    const json& error = saved["indexed_folders"][folder]["error"];
    return error.is_null() ? std::nullopt : std::optional(error.get<std::string>());
  }
  std::size_t folder_error_events() {
    std::size_t n = 0;
    for (const json& e : raw_events()) {
      // Adds 1 for each match. The event name is tested first, so the reason is only looked up in
      // payloads of that kind.
      n += e["event"] == "snapshot_updated" && e["payload"]["reason"] == "folder_errors";
    }
    return n;
  }
};

TEST_F(OutsideChanges, RefreshKeepsMovedAndRenamedItemsAndTheItemsOfAFolderItCannotRead) {
  const Library library = index_library();
  change_outside();

  auto result = index_new_gifs_only(ctx(), library.folders, library.items);
  ASSERT_TRUE(result) << result.error();
  // Nothing is removed by a refresh; the moved and renamed files are their old items.
  EXPECT_EQ(item_paths(result->items),
            (std::vector<std::string>{
                (lib() / "delete.gif").string(), (lib() / "renamed now.gif").string(),
                (lib() / "stay.gif").string(), (lib() / "sub" / "move.gif").string(),
                (other() / "kept.gif").string()}));
  expect_identities_kept(library.items, result->items);
  // The two relocated files appear both as moved and as added. The loop below checks that the
  // added entries carry old ids, so they are the same items and not copies.
  EXPECT_EQ(result->changes.moved.size(), 2u);
  ASSERT_EQ(result->changes.added.size(), 2u) << "the page takes answers that add something";
  for (const GifItem& added : result->changes.added) {
    EXPECT_NE(with_id(library.items, added.id), nullptr) << added.file_path;
    EXPECT_TRUE(added.preview_path && fs::exists(*added.preview_path)) << added.file_path;
  }

  EXPECT_EQ(saved_error(0), std::nullopt);
  EXPECT_EQ(saved_error(1), "Not a directory");
  EXPECT_EQ(folder_error_events(), 1u);
  // Unchanged errors are not saved or announced again.
  ASSERT_TRUE(index_new_gifs_only(ctx(), library.folders, result->items));
  EXPECT_EQ(folder_error_events(), 1u);

  // Readable again: the error goes.
  fs::remove(other());
  fs::rename(tree_.path() / "other-away", other());
  ASSERT_TRUE(index_new_gifs_only(ctx(), library.folders, result->items));
  EXPECT_EQ(saved_error(1), std::nullopt);
  // Clearing an error is a change too, so it is saved and announced once more.
  EXPECT_EQ(folder_error_events(), 2u);
}

TEST_F(OutsideChanges, FullReindexKeepsMovedAndRenamedItemsAndTheItemsOfAFolderItCannotRead) {
  const Library library = index_library();
  change_outside();

  auto result = reindex_all_folders(ctx());
  ASSERT_TRUE(result) << result.error();
  // Four of the five items remain. The deleted file's item is gone because `lib` could be read,
  // while the one in `other` stays because its absence could not be confirmed.
  EXPECT_EQ(item_paths(*result),
            (std::vector<std::string>{
                (lib() / "renamed now.gif").string(), (lib() / "stay.gif").string(),
                (lib() / "sub" / "move.gif").string(), (other() / "kept.gif").string()}));
  expect_identities_kept(library.items, *result);
  const GifItem* kept = with_id(*result, library.items.back().id);
  ASSERT_NE(kept, nullptr);
  // Compares the whole item, so its preview and indexed state must survive too, unlike those of a
  // walked file, which a full reindex resets.
  EXPECT_EQ(*kept, library.items.back()) << "the unread folder's item stays as it was";

  const json saved = json::parse(std::ifstream(snapshot_file()));
  EXPECT_EQ(saved["gifs"].size(), 4u);
  EXPECT_FALSE(saved["indexed_folders"][0]["last_scan"].is_null());
  EXPECT_TRUE(saved["indexed_folders"][1]["last_scan"].is_null()) << "it was not scanned";
  EXPECT_EQ(saved_error(1), "Not a directory");
  EXPECT_EQ(folder_error_events(), 1u);
}

// Here nothing takes the folder's place, so the reported error is different, but the rule is the
// same. `change_outside` is not called, so all five items must remain.
TEST_F(OutsideChanges, AFolderThatIsGoneKeepsItsItems) {
  const Library library = index_library();
  fs::rename(other(), tree_.path() / "other-away");
  auto result = reindex_all_folders(ctx());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->size(), library.items.size());
  EXPECT_NE(with_id(*result, library.items.back().id), nullptr);
  EXPECT_EQ(saved_error(1), "No such file or directory");
}

// Through the real dispatcher: argument names, answers and the scan's own absence of events.
TEST(IndexingDispatch, ScanNewFoldersAppendsNewItemsAsAdded) {
  testing::Harness harness;
  test::TempDir tree;
  write_gif(tree.path() / "n.gif");
  // Its path does not exist on disk, yet the scan must return the item unchanged in the first
  // place, since this command only appends.
  const GifItem existing = GifItem::create("/x/old.gif", "old.gif", 3, "old.gif");
  const json args = {
      {"newFolders", json::array({json::parse(::pel::json::to_compact(folder(tree.path())))})},
      {"existingItems", json::array({json::parse(::pel::json::to_compact(existing))})}};
  const auto answer = harness.invoke("scan_new_folders", args);
  ASSERT_TRUE(answer.ok) << answer.body;
  const json result = json::parse(answer.body);
  ASSERT_EQ(result["items"].size(), 2u);
  EXPECT_EQ(result["items"][0]["id"], existing.id.to_string());
  EXPECT_EQ(result["items"][1], result["changes"]["added"][0]);
  // The scan lists the file without rendering it, so the new item is left pending for a later
  // pass.
  EXPECT_EQ(result["items"][1]["indexed"], false);
  EXPECT_TRUE(harness.events().empty());
  // The argument is spelled existing_items here, where the call above uses the camel case
  // existingItems, and the dispatcher must refuse the call.
  EXPECT_FALSE(
      harness.invoke("sync_index", {{"folders", json::array()}, {"existing_items", json::array()}})
          .ok);
}

}  // namespace
}  // namespace pel::commands
