/*
 * Runs the start-up tasks against a Harness and reads the outcome from its recorded shell
 * requests, window states, menu items and application state. Most tests call a task directly, so
 * its effects can be checked as soon as the call returns. Those that run the setup hook instead
 * get the tasks in the background, and poll with a real-time limit of two minutes. The locale and
 * the data folder come from environment variables, which belong to the whole process, so a test
 * sets them before the task under test runs and unsets them for the tests after it.
 */
#include "main/startup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "agents/indexer/preview.hpp"
#include "commands/harness.hpp"
#include "commands/unfinished_saves.hpp"
#include "json/writer.hpp"
#include "platform/runtime.hpp"

namespace pel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A null language leaves the optional unset, so the file describes a document with no stored
// choice. The check is needed because get<std::string>() throws on null.
void write_snapshot_with_language(const std::filesystem::path& file, const json& language) {
  agents::GifLibrarySnapshot document;
  if (!language.is_null()) document.settings.language = language.get<std::string>();
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the caller starts a task that reads it.
  std::ofstream(file) << pel::json::to_indented(document);
}

// Waits until the stored-language task has rebuilt the menu (the second menu install).
void wait_for_menu_installs(Harness& h, std::size_t count) {
  // The limit runs on the real steady clock and not on the harness's own, which moves only as the
  // test tells it to.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       std::chrono::steady_clock::now() < until;) {
    std::size_t installs = 0;
    // Counted afresh on each pass over the whole record, so `count` is a total and not the number
    // of installs since this call.
    for (const auto& r : h.requests())
      if (r["shell"] == "set_menu") ++installs;
    if (installs >= count) return;
    std::this_thread::sleep_for(10ms);
  }
  // FAIL() returns from this helper only; the test that called it carries on with its next line.
  FAIL() << "the menu was not installed " << count << " times";
}

TEST(Startup, RegistersStateAndTheSplashInstant) {
  Harness h;
  EXPECT_TRUE(h.shell().state().get<commands::AppState>());
  auto splash = h.shell().state().get<commands::SplashState>();
  ASSERT_TRUE(splash);
  EXPECT_TRUE(splash->started());
  // 50 * 1024 * 1024 = 52,428,800.
  EXPECT_EQ(h.state().clipboard.lock()->max_file_size, 52'428'800);
  EXPECT_TRUE(h.state().duplicates_enabled.load());
  EXPECT_EQ(h.state().registry.lock()->list_providers(), std::vector<std::string>{"giphy"});
  EXPECT_EQ(*h.state().snapshot.lock(), agents::GifLibrarySnapshot{});
}

TEST(StoredLanguageTask, RelocalizesMenuAndHelpTitle) {
  ::setenv("LANG", "sv_SE.UTF-8", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  // The language is JSON and not a string so that null can stand for a document without the
  // setting.
  struct Case {
    json language;
    bool swedish;
  };
  // The system locale is Swedish here, so a Swedish result means either "sv" once trimmed or a
  // fall back to the system. The keyword is matched by case: "system" follows the locale, while
  // "System" counts as an unknown language and gives English.
  const Case cases[] = {{" sv ", true},  {"system", true},  {"", true},   {"  ", true},
                        {nullptr, true}, {"System", false}, {"en", false}};
  for (const auto& c : cases) {
    Harness h;
    write_snapshot_with_language(h.snapshot_file(), c.language);
    // The window has to be open before the task runs, as the task retitles an existing one. It
    // starts as "Help", so "Hjalp" can only come from the task.
    ASSERT_TRUE(h.shell().create_window({"help", "help.html", "Help", {980, 720}, {}}));
    main::stored_language_task(h.shell());
    // Asserted first because the next line dereferences the item.
    ASSERT_TRUE(h.shell().menu_item("copy")) << c.language;
    EXPECT_EQ(h.shell().menu_item("copy")->text, c.swedish ? "Kopiera" : "Copy") << c.language;
    EXPECT_EQ(h.shell().window_state("help")->title, c.swedish ? "Hjalp" : "Help") << c.language;
  }
  ::unsetenv("LANG");
}

TEST(StoredLanguageTask, UsesTheCurrentDuplicatesFlagAndLeavesTheDocumentAlone) {
  Harness h;
  write_snapshot_with_language(h.snapshot_file(), "en");
  // Set before the task, which reads the flag while it builds the menu; the item then comes out
  // disabled.
  h.state().duplicates_enabled.store(false);
  main::stored_language_task(h.shell());
  EXPECT_FALSE(h.shell().menu_item("manage-duplicates")->enabled);
  // The file says "en", yet the document in memory keeps no language: the task uses what it read
  // for the menu and leaves loading to the page.
  EXPECT_EQ(h.state().snapshot.lock()->settings.language, std::nullopt);
}

TEST(StoredLanguageTask, UnreadableSnapshotKeepsTheSystemMenu) {
  Harness h;
  std::ofstream(h.snapshot_file()) << "{ not json";
  main::stored_language_task(h.shell());
  // has_menu() is still false, so the task gave up before it installed anything and did not put up
  // a menu in a default language.
  EXPECT_FALSE(h.shell().has_menu());
}

// The task's read of the file serves the page's first load_snapshot, which still fills preview
// paths, becomes the in-memory document and passes the key on; a save in between is honoured.
TEST(StoredLanguageTask, ItsReadServesThePagesFirstLoad) {
  Harness h;
  const std::filesystem::path data = h.dir() / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::filesystem::path previews = data / "Pel Loma" / "previews";
  std::filesystem::create_directories(previews);
  agents::GifLibrarySnapshot stored;
  stored.settings.language = "en";
  // The blanks around the key are deliberate; the provider must still count as configured after
  // the load.
  stored.settings.giphy_api_key = " stored-key ";
  stored.gifs = {agents::GifItem::create("/lib/a.gif", "a.gif", 1, "a")};
  // The application folder itself is listed as an indexed folder, which is the entry the load is
  // expected to take out.
  stored.indexed_folders = {
      {agents::Uuid::new_v4(), (data / "Pel Loma").string(), agents::Timestamp(1, 0), {}, {}, {}}};
  // The file name is derived from the GIF's path, so the load can find the preview without any
  // record of it in the document.
  const auto preview = previews / agents::indexer::preview_file_name("/lib/a.gif");
  std::ofstream(preview) << "png";
  std::ofstream(h.snapshot_file()) << pel::json::to_indented(stored);

  main::stored_language_task(h.shell());
  // `kept` holds the task's read for one load only: set after the task, empty again once
  // load_snapshot has used it.
  EXPECT_TRUE(h.state().store.lock()->kept);
  const json loaded = value_of(h.invoke("load_snapshot"));
  EXPECT_FALSE(h.state().store.lock()->kept);
  EXPECT_EQ(loaded["gifs"][0]["preview_path"], preview.string());
  EXPECT_EQ(loaded["indexed_folders"], json::array());  // migrated
  // Both sides are compared as parsed JSON, so the page's answer and the document in memory must
  // agree in content, whatever their layout.
  EXPECT_EQ(loaded, json::parse(pel::json::to_compact(*h.state().snapshot.lock())));
  EXPECT_EQ(value_of(h.invoke("get_external_provider_status"))[0]["configured"], true);

  // A save between the task and the page's load: the load reads the saved file.
  main::stored_language_task(h.shell());
  // This document differs from the kept one in its query. If the save did not discard the kept
  // read, the load below would answer with the older document.
  agents::GifLibrarySnapshot saved;
  saved.query = "saved in between";
  ASSERT_TRUE(
      h.invoke("save_snapshot", {{"snapshot", json::parse(pel::json::to_compact(saved))}}).ok);
  EXPECT_EQ(value_of(h.invoke("load_snapshot"))["query"], "saved in between");
  ::unsetenv("XDG_DATA_HOME");
}

TEST(SetupHook, InstallsTheMenuWithDuplicatesEnabledThenRebuildsFromSettings) {
  ::unsetenv("LANG");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  // With the locale variables unset and no snapshot written by the test, the rebuilt menu is
  // expected in English.
  Harness h({.run_setup_hook = true, .resource_dir = {}});
  // The first install is the hook's own, the second comes from the stored-language task.
  wait_for_menu_installs(h, 2);
  EXPECT_EQ(h.shell().menu_item("copy")->text, "Copy");
  EXPECT_TRUE(h.shell().menu_item("manage-duplicates")->enabled);
  // The fallback task waits its 12 seconds on the test's clock.
  for (const auto until = std::chrono::steady_clock::now() + 2min;
       h.clock().held() == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  // The fallback task is held inside its sleep, which is why the splash window must still be open
  // on the next line.
  EXPECT_EQ(h.clock().held(), 1);
  EXPECT_TRUE(h.shell().window("splashscreen"));
}

TEST(StaleTemporaryFiles, GoFromTheFoldersTheProgramSavesIntoAtStartUp) {
  namespace fs = std::filesystem;
  // The pattern is a dot, the name of the file being saved, ".tmp-" and twelve letters or digits.
  const std::string stale = ".gif-library-snapshot.json.tmp-abcdefABCD12";
  {
    Harness h;
    const fs::path app = h.dir() / "data" / "Pel Loma";
    ::setenv("XDG_DATA_HOME", (h.dir() / "data").c_str(), 1);
    // The snapshot's folder, the application folder and its previews and imports folders; a
    // library folder of the user's is not one of them.
    const std::vector<fs::path> saved_into = {h.dir(), app, app / "previews", app / "imports"};
    // The vectors are compared element by element, so the order of the folders counts too.
    EXPECT_EQ(commands::save_folders(h.state()), saved_into);
    const fs::path library = h.dir() / "My GIFs";
    // saved_into[0] is left out because the harness's own folder already exists.
    for (const auto& folder : {saved_into[1], saved_into[2], saved_into[3], library}) {
      fs::create_directories(folder);
    }
    // Each folder gets a leftover and an ordinary file, to show that cleaning goes by name and
    // does not empty the folder.
    for (const auto& folder :
         {saved_into[0], saved_into[1], saved_into[2], saved_into[3], library}) {
      std::ofstream(folder / stale) << "half a save";
      std::ofstream(folder / "kept.gif") << "GIF89a";
    }
    main::stale_temporary_files_task(h.shell());
    ::unsetenv("XDG_DATA_HOME");
    for (const auto& folder : saved_into) {
      EXPECT_FALSE(fs::exists(folder / stale)) << folder;
      EXPECT_TRUE(fs::exists(folder / "kept.gif")) << folder;
    }
    EXPECT_TRUE(fs::exists(library / stale));
  }
  // The setup hook starts it, for what is there before the program starts.
  const fs::path data = fs::temp_directory_path() / ("pel-stale-" + std::to_string(::getpid()));
  fs::create_directories(data / "Pel Loma");
  // Written before the harness exists, since the hook starts the cleaning while the harness is
  // being built.
  std::ofstream(data / "Pel Loma" / stale) << "half a save";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  {
    Harness h({.run_setup_hook = true, .resource_dir = {}});
    for (const auto until = std::chrono::steady_clock::now() + 2min;
         fs::exists(data / "Pel Loma" / stale) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(fs::exists(data / "Pel Loma" / stale));
  fs::remove_all(data);
}

// A previews or imports folder that the user linked elsewhere, or a linked application folder,
// leads into the user's own files: a name there that looks like ours is the user's.
TEST(StaleTemporaryFiles, FoldersReachedThroughALinkAreLeftAlone) {
  namespace fs = std::filesystem;
  const std::string stale = ".clip.png.tmp-abcdefABCD12";
  const fs::path root =
      fs::temp_directory_path() / ("pel-stale-links-" + std::to_string(::getpid()));
  // `app` is where the program saves, `mine` plays the user's own folder that the links lead to.
  const fs::path data = root / "data", mine = root / "My Pictures", app = data / "Pel Loma";
  fs::create_directories(app);
  fs::create_directories(mine / "imports");
  fs::create_directory_symlink(mine, app / "previews");
  fs::create_directory_symlink(mine / "imports", app / "imports");
  // The same name goes into the real folder and into both link targets, so only the way the folder
  // is reached can explain a different outcome.
  for (const auto& folder : {app, mine, mine / "imports"}) std::ofstream(folder / stale) << "x";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  {
    // The real start-up; the harness waits for its tasks when it ends.
    Harness h({.run_setup_hook = true, .resource_dir = {}});
    for (const auto until = std::chrono::steady_clock::now() + 2min;
         fs::exists(app / stale) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(10ms);
    }
  }
  // Checked after the harness has ended, so the cleaning is complete and the files below were
  // passed over, not just not reached yet.
  EXPECT_FALSE(fs::exists(app / stale));
  EXPECT_TRUE(fs::exists(mine / stale));
  EXPECT_TRUE(fs::exists(mine / "imports" / stale));

  // The whole application folder linked: nothing in it is cleaned.
  fs::remove(app / "previews");
  // Removing a symbolic link deletes the link and leaves its target in place.
  fs::remove(app / "imports");
  fs::rename(app, root / "Synced");
  fs::create_directory_symlink(root / "Synced", app);
  // The earlier leftover in this folder is gone by now, so a new one is needed.
  std::ofstream(root / "Synced" / stale) << "x";
  {
    Harness h;
    // Called directly for its result, the number of files removed.
    EXPECT_EQ(commands::remove_unfinished_saves(h.state()), 0u);
  }
  EXPECT_TRUE(fs::exists(root / "Synced" / stale));
  ::unsetenv("XDG_DATA_HOME");
  fs::remove_all(root);
}

TEST(SplashFallback, HandsOverOnlyWhenThePageHasNot) {
  struct Case {
    const char* name;
    bool splash_open;
    bool main_exists;
    bool main_visible;
    std::vector<json> requests;
  };
  const Case cases[] = {
      {"page did the hand-over", false, true, true, {}},
      {"main already visible", true, true, true, {}},
      {"main hidden",
       true,
       true,
       false,
       {{"show", "main"}, {"set_focus", "main"}, {"close", "splashscreen"}}},
      {"no main window", true, false, false, {{"close", "splashscreen"}}},
  };
  for (const auto& c : cases) {
    Harness h;
    // The fallback's 12 s fall below this limit, so the sleep is recorded and returns at once.
    // Held, it would block this thread, which runs the task itself.
    h.clock().hold_sleeps_from(std::chrono::hours(1));
    if (!c.splash_open) {
      ASSERT_TRUE(h.shell().window("splashscreen")->close());
    }
    if (!c.main_exists) {
      ASSERT_TRUE(h.shell().window("main")->close());
    }
    if (c.main_visible) {
      ASSERT_TRUE(h.shell().window("main")->show());
    }
    // Arranging the windows above leaves requests of its own, which must not be counted as the
    // task's.
    h.clear_records();
    main::splash_fallback_task(h.shell());
    // The wait is the same in every case: the task looks at the windows after it, not before.
    EXPECT_EQ(h.clock().sleeps(), std::vector<std::chrono::steady_clock::duration>{12s}) << c.name;
    std::vector<json> requests;
    for (const auto& r : h.requests()) requests.push_back({r["shell"], r["window"]});
    EXPECT_EQ(requests, c.requests) << c.name;
  }
}

TEST(ManifestThread, RunsWorkOnABigStack) {
  // Written on the other thread and read here, which relies on the call returning only after the
  // work is done.
  std::size_t stack = 0;
  ASSERT_TRUE(main::run_on_thread_with_stack(main::kManifestStackBytes, [&] {
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, so the size is what it really got and not
    // what was requested.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }));
  EXPECT_GE(stack, main::kManifestStackBytes);
}

}  // namespace
}  // namespace pel::testing
