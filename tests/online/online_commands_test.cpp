// The provider, import and copy commands on a real AppState, a headless shell, a recording
// pasteboard and a GIPHY stand-in on 127.0.0.1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <mutex>

#include "agents/external_api/giphy/giphy_provider.hpp"
#include "commands/external_import.hpp"
#include "commands/providers.hpp"
#include "platform/build_settings.hpp"
#include "platform/desktop/gio_trash.hpp"
#include "shells/headless/headless_shell.hpp"
#include "shells/headless/recording_pasteboard.hpp"
#include "support/http_server.hpp"
#include "support/media_fixtures.hpp"

namespace pel::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pel::test::HttpServer;
using pel::test::ScriptedResponse;

// Exercises provider lookup, key handling, request ordering, import and copy by calling the
// command functions directly through ctx(). The fixture points the registered provider and the
// giphy_api_base setting at one local server, which answers from a queue or a handler and records
// what it receives. Tests then look for effects in the recorded requests, the snapshot in memory,
// the saved store, the files on disk and the pasteboard. Shell events arrive through a callback
// that parses them into Event records under events_mutex.
struct Event {
  std::string name;
  nlohmann::json payload;
};

// events_mutex and events are declared before shell, so they outlive the callback that captures
// this fixture.
struct OnlineCommands : ::testing::Test {
  HttpServer server;
  fs::path root;
  std::mutex events_mutex;
  std::vector<Event> events;
  // Shared with the ClipboardAgent built in SetUp, so a test can count writes, read the contents
  // or inject a failure through its own handle.
  std::shared_ptr<shells::RecordingPasteboard> pasteboard =
      std::make_shared<shells::RecordingPasteboard>();
  std::unique_ptr<shells::HeadlessShell> shell;
  std::unique_ptr<AppState> state;
  // Read while the fixture is being constructed, before SetUp overrides the setting, so TearDown
  // can put the earlier value back.
  std::string saved_api_base = platform::build_settings().giphy_api_base;

  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string that stays
    // alive through the call.
    std::string tmpl = (fs::temp_directory_path() / "pel-online-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    // Set before AppState is built, so that lookups through XDG_DATA_HOME land under root and not
    // in the user's own data folder.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    fs::create_directories(root / "data");
    fs::create_directories(root / "clip");
    // The registered provider gets its endpoint directly further down. This setting is the one
    // validate_giphy_api_key follows, so both must name the same server.
    platform::override_build_setting("giphy_api_base", server.base_url());
    shells::HeadlessOptions options;
    options.on_event = [this](std::string_view name, std::string_view payload) {
      std::lock_guard lock(events_mutex);
      // The payload is parsed on arrival, so one that is not JSON throws here, at the emit, and
      // not later in an assertion.
      events.push_back({std::string(name), nlohmann::json::parse(payload)});
    };
    shell = std::make_unique<shells::HeadlessShell>(std::move(options));
    agents::ExternalApiRegistry registry;
    registry.register_provider(std::make_unique<agents::GiphyProvider>(
        "KEY", agents::GiphyEndpoints{.api_base = server.base_url(),
                                      .web_base = "https://giphy.example"}));
    // The snapshot file and imports() share the "Pel Loma" folder under root/data, so a test can
    // check both, and TearDown removes both with one remove_all.
    state = std::make_unique<AppState>(
        agents::IndexerAgent{},
        agents::StoreAgent{.path = root / "data" / "Pel Loma" / "gif-library-snapshot.json"},
        agents::ClipboardAgent{.max_file_size = agents::kDefaultMaxClipboardFileSize,
                               .writer = pasteboard,
                               .temp_dir = root / "clip"},
        std::move(registry), agents::FileOperationsAgent(platform::system_trash()), AppServices{});
  }
  void TearDown() override {
    // Overrides and environment variables belong to the whole process, so they are undone for the
    // tests that follow. The state and shell go before the folder they work in is removed.
    platform::override_build_setting("giphy_api_base", saved_api_base);
    unsetenv("XDG_DATA_HOME");
    state.reset();
    shell.reset();
    fs::remove_all(root);
  }

  CommandContext ctx() { return {*shell, *state, "main"}; }
  // Needs at least one recorded request, since back() has no meaning on an empty list.
  std::string last_path() const { return server.requests().back().path; }

  // Encodes a 6x4 image with two frames, the second with a transparent index, so an import can be
  // checked for its size, a frame count of 2 and a transparency value.
  static std::string small_gif() {
    pel::test::GifSpec spec{.width = 6, .height = 4};
    spec.frames = {{.delay_cs = 10}, {.delay_cs = 20, .transparent_index = 0, .fill = 0}};
    const auto bytes = pel::test::encode_gif(spec).bytes;
    return std::string(bytes.begin(), bytes.end());
  }
  // The id holds '-' and '.', which may not reach the file name unchanged. The tags mix padding,
  // upper case, a duplicate, an empty entry and the "downloaded" tag that an import puts first by
  // itself.
  agents::ExternalGifItem item(std::string url) const {
    agents::ExternalGifItem external;
    external.external_id = "abc-DEF.9";
    external.provider = "giphy";
    external.title = "Dancing";
    external.gif_url = std::move(url);
    external.tags = {" Funny ", "funny", "", "DOWNLOADED", "cat"};
    return external;
  }
  fs::path imports() const { return root / "data" / "Pel Loma" / "imports"; }
};

// Provider names are compared as they stand, while content types are trimmed and lower-cased
// first. So " giphy" is not found, but " Stickers " selects the stickers path. Any other type,
// such as "sticker", falls back to gifs without an error.
TEST_F(OnlineCommands, ProviderCommandsFindProvidersByExactName) {
  server.set_handler([](const auto&) { return ScriptedResponse{.body = R"({"data": []})"}; });
  for (std::string name : {"GIPHY", " giphy", "giphy "}) {
    EXPECT_EQ(get_trending_gifs(ctx(), name, std::nullopt, std::nullopt, std::nullopt).error(),
              "Provider '" + name + "' not found");
    EXPECT_EQ(search_external_provider(ctx(), name, "x", 25, std::nullopt, std::nullopt).error(),
              "Provider '" + name + "' not found");
  }
  // An unknown name has to be refused before any network traffic.
  EXPECT_EQ(server.request_count(), 0u);

  struct Case {
    std::optional<std::string> content_type;
    std::string path;
  } cases[] = {{" Stickers ", "/v1/stickers/trending"},
               {"STICKERS", "/v1/stickers/trending"},
               {"sticker", "/v1/gifs/trending"},
               {"gifs", "/v1/gifs/trending"},
               {std::nullopt, "/v1/gifs/trending"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(get_trending_gifs(ctx(), "giphy", 25, std::nullopt, c.content_type));
    EXPECT_EQ(last_path(), c.path);
  }
  // An empty query is still sent, as "q=", and the page token "50" becomes offset=50.
  ASSERT_TRUE(search_external_provider(ctx(), "giphy", "", 25, "50", " Stickers "));
  EXPECT_EQ(server.requests().back().target,
            "/v1/stickers/search?q=&limit=25&offset=50&rating=pg-13&api_key=KEY");

  EXPECT_EQ(list_external_providers(ctx()).value(), std::vector<std::string>{"giphy"});
  EXPECT_EQ(get_external_provider_status(ctx()).value(),
            (std::vector<agents::ExternalProviderStatus>{{"giphy", true, true}}));
}

// A key in the settings has three states. A blank one counts as present and hides the
// environment's key, a padded one is trimmed, and only an absent one falls back to GIPHY_API_KEY.
TEST_F(OnlineCommands, KeysFromSettingsReachTheProvider) {
  agents::AppSettings settings;
  settings.giphy_api_key = "   ";
  // Set before the blank key is applied, so the "not configured" result shows that the environment
  // was not consulted.
  setenv("GIPHY_API_KEY", "envkey", 1);
  apply_external_provider_keys_from_settings(*state, settings);
  EXPECT_EQ(get_external_provider_status(ctx()).value().at(0).configured, false);
  EXPECT_EQ(get_trending_gifs(ctx(), "giphy", std::nullopt, std::nullopt, std::nullopt).error(),
            "GIPHY require API Key. Open settings to create one.");
  EXPECT_EQ(server.request_count(), 0u);

  settings.giphy_api_key = " word ";
  apply_external_provider_keys_from_settings(*state, settings);
  // A body without "data" is still accepted as a page, so the test can look at nothing but the
  // query that was sent.
  server.enqueue({.body = "{}"});
  ASSERT_TRUE(get_trending_gifs(ctx(), "giphy", 1, std::nullopt, std::nullopt));
  EXPECT_EQ(server.requests().back().query, "limit=1&offset=0&rating=pg-13&api_key=word");

  settings.giphy_api_key.reset();  // removed by the user: the environment's key takes over
  apply_external_provider_keys_from_settings(*state, settings);
  server.enqueue({.body = "{}"});
  ASSERT_TRUE(get_trending_gifs(ctx(), "giphy", 1, std::nullopt, std::nullopt));
  EXPECT_EQ(server.requests().back().query, "limit=1&offset=0&rating=pg-13&api_key=envkey");
  unsetenv("GIPHY_API_KEY");
}

// Validation trims the candidate key and asks for a single trending item with it, using the
// address from the build setting. The registered provider and its key take no part.
TEST_F(OnlineCommands, ValidateProbesWithAFreshProviderOnly) {
  EXPECT_EQ(validate_giphy_api_key(ctx(), " \t ").error(), "API key is required");
  EXPECT_EQ(server.request_count(), 0u);

  server.enqueue({.body = R"({"data": []})"});
  ASSERT_TRUE(validate_giphy_api_key(ctx(), " NEWKEY "));
  EXPECT_EQ(server.requests().back().target,
            "/v1/gifs/trending?limit=1&offset=0&rating=pg-13&api_key=NEWKEY");
  // An ordinary request afterwards still carries KEY, so validating NEWKEY did not install it.
  server.enqueue({.body = "{}"});
  ASSERT_TRUE(get_trending_gifs(ctx(), "giphy", 1, std::nullopt, std::nullopt));
  EXPECT_EQ(server.requests().back().query, "limit=1&offset=0&rating=pg-13&api_key=KEY");

  // Three different failures end in the same message: a 403 status, a body that is not JSON and,
  // below, a server that cannot be reached.
  server.enqueue({.status = 403, .body = "bad key"});
  EXPECT_EQ(validate_giphy_api_key(ctx(), "BAD").error(), "GIPHY rejected this API key");
  server.enqueue({.body = "not json"});
  EXPECT_EQ(validate_giphy_api_key(ctx(), "BAD").error(), "GIPHY rejected this API key");
  // Port 1 has no listener, so the connection itself fails. TearDown restores the setting.
  platform::override_build_setting("giphy_api_base", "http://127.0.0.1:1");
  EXPECT_EQ(validate_giphy_api_key(ctx(), "ANY").error(), "GIPHY rejected this API key");
}

// Three callers share the registry: a slow search, a status call and a second search. Each must
// wait for the one before it, an order that a plain std::mutex would not promise.
TEST_F(OnlineCommands, RegistryRequestsAreServedInArrivalOrder) {
  using Clock = std::chrono::steady_clock;
  // second_arrived is written by the handler, outside the test's own thread, and read at the end
  // of the test.
  std::mutex times_mutex;
  Clock::time_point second_arrived{};
  // Only the search for "first" is held back, by 800 ms, which gives the two other calls time to
  // line up behind it.
  server.set_handler([&](const pel::test::RecordedRequest& r) {
    if (r.query.starts_with("q=second")) {
      std::lock_guard lock(times_mutex);
      second_arrived = Clock::now();
    }
    return ScriptedResponse{.body = R"({"data": []})",
                            .delay = r.query.starts_with("q=first") ? 800ms : 0ms};
  });
  const auto started = Clock::now();
  // The counter is compared with this starting value: the first search makes it arrived + 1 and
  // the status call arrived + 2.
  const std::uint64_t arrived = registry_arrivals();
  auto first = std::async(std::launch::async, [&] {
    return search_external_provider(ctx(), "giphy", "first", 1, std::nullopt, std::nullopt)
        .has_value();
  });
  // Once its request is at the server, the first search is sure to be ahead of the status call
  // started next.
  ASSERT_TRUE(server.wait_for_requests(1, 60s));
  // The time is taken inside the task as soon as the call returns, so waiting on the other future
  // first does not distort it.
  auto status = std::async(std::launch::async, [&] {
    auto r = get_external_provider_status(ctx());
    return std::pair(r.has_value(), Clock::now());
  });
  // The later search starts once the status call is in line.
  for (const auto until = Clock::now() + 60s;
       registry_arrivals() < arrived + 2 && Clock::now() < until;) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(registry_arrivals(), arrived + 2);
  auto second = std::async(std::launch::async, [&] {
    return search_external_provider(ctx(), "giphy", "second", 1, std::nullopt, std::nullopt)
        .has_value();
  });
  EXPECT_TRUE(first.get());
  // The status cannot finish before the 800 ms answer is through. The check below asks for 750 ms,
  // which leaves a margin of 50 ms.
  const auto [status_ok, status_done] = status.get();
  EXPECT_TRUE(status_ok && second.get());
  // The status waited for the running search, and the later search waited for the status.
  EXPECT_GE(status_done - started, 750ms);
  // If the second search had never reached the handler, second_arrived would still be the clock's
  // epoch and the comparison would fail.
  std::lock_guard lock(times_mutex);
  EXPECT_LE(status_done, second_arrived);
}

// A provider's error is dropped from the combined result, so with a single provider answering 500
// the command succeeds with an empty list.
TEST_F(OnlineCommands, SearchAllLeavesFailingProvidersOut) {
  server.enqueue({.status = 500});
  EXPECT_TRUE(search_all_providers(ctx(), "cats", std::nullopt).value().empty());
  server.enqueue({.body = R"({"data": []})"});
  auto pages = search_all_providers(ctx(), "cats", 5).value();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].query, "cats");
  EXPECT_EQ(server.requests().back().target,
            "/v1/gifs/search?q=cats&limit=5&offset=0&rating=pg-13&api_key=KEY");
}

TEST_F(OnlineCommands, ImportLandsInTheLibraryWithTagsEventsAndPreview) {
  const std::string gif = small_gif();
  server.set_handler([&](const auto&) { return ScriptedResponse{.body = gif}; });
  // An import that obeyed this stale flag would stop before its file was indexed.
  state->indexer.lock()->cancel_flag->store(true);  // left set by an earlier cancelled scan

  // No value for the copy argument means no copy, which the pasteboard's write count of 0 confirms
  // below.
  auto imported =
      import_external_gif(ctx(), item(server.url("/a.gif")), std::nullopt, " Stickers ");
  ASSERT_TRUE(imported) << imported.error();
  // The name is the provider, an underscore and the id with '-' and '.' turned into '_':
  // "abc-DEF.9" gives "abc_DEF_9". Letter case is kept.
  EXPECT_EQ(imported->file_path, (imports() / "giphy_abc_DEF_9.gif").string());
  EXPECT_EQ(imported->file_name, "giphy_abc_DEF_9.gif");
  EXPECT_EQ(imported->file_size, static_cast<std::int64_t>(gif.size()));
  EXPECT_EQ(imported->title, "Dancing");
  // "downloaded" comes first, then the item's tags trimmed and lower-cased. " Funny " becomes
  // "funny", the second "funny" and "DOWNLOADED" are duplicates, and the empty tag is dropped.
  EXPECT_EQ(imported->tags, (std::vector<std::string>{"downloaded", "funny", "cat"}));
  EXPECT_TRUE(imported->is_sticker);
  EXPECT_TRUE(imported->indexed);
  EXPECT_EQ(imported->usage_count, 0);
  EXPECT_EQ(imported->width, 6u);
  EXPECT_EQ(imported->height, 4u);
  EXPECT_EQ(imported->frame_count, 2u);
  EXPECT_TRUE(imported->has_transparency.has_value());
  ASSERT_TRUE(imported->preview_path);
  EXPECT_TRUE(fs::exists(*imported->preview_path));
  EXPECT_EQ(pasteboard->writes(), 0);

  {
    std::lock_guard lock(events_mutex);
    // One file gives three events: progress at 0 of 1, one that names the file, and completion at
    // 1.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "indexing_progress");
    EXPECT_EQ(events[0].payload["current_count"], 0);
    EXPECT_EQ(events[0].payload["total_count"], 1);
    EXPECT_EQ(events[1].payload["current_file"], imported->file_path);
    EXPECT_EQ(events[2].name, "indexing_complete");
    EXPECT_EQ(events[2].payload["current_count"], 1);
  }
  // The returned item, the one in memory and the one read back from disk must be equal, so no
  // field may change after the item has been stored.
  EXPECT_EQ(state->snapshot.lock()->gifs, std::vector<agents::GifItem>{*imported});
  auto saved = state->store.lock()->load();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->gifs, std::vector<agents::GifItem>{*imported});

  // Every import makes a new file and a new item.
  auto again = import_external_gif(ctx(), item(server.url("/a.gif")), false, "gifs");
  ASSERT_TRUE(again) << again.error();
  // The first file still holds the plain name, so the second gets the suffix "_1" and nothing is
  // overwritten.
  EXPECT_EQ(again->file_name, "giphy_abc_DEF_9_1.gif");
  EXPECT_FALSE(again->is_sticker);
  EXPECT_NE(again->id, imported->id);
  EXPECT_EQ(state->snapshot.lock()->gifs.size(), 2u);
}

TEST_F(OnlineCommands, ImportWithCopyCountsTheUse) {
  const std::string gif = small_gif();
  server.set_handler([&](const auto&) { return ScriptedResponse{.body = gif}; });
  auto imported = import_external_gif(ctx(), item(server.url("/a.gif")), true, std::nullopt);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->usage_count, 1);
  EXPECT_EQ(pasteboard->contents()->gif_bytes, gif);
  // Read back from disk, because the raised count has to be part of the save and not only of the
  // returned item.
  EXPECT_EQ(state->store.lock()->load()->gifs.at(0).usage_count, 1);

  // A failed pasteboard write keeps the file but leaves the library as it was.
  pasteboard->fail_with(platform::PasteboardError{});
  auto failed = import_external_gif(ctx(), item(server.url("/a.gif")), true, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(state->snapshot.lock()->gifs.size(), 1u);
  // The suffix is there because the first import's file still exists.
  EXPECT_TRUE(fs::exists(imports() / "giphy_abc_DEF_9_1.gif"));
}

TEST_F(OnlineCommands, DownloadFailuresWriteNothing) {
  server.enqueue({.status = 404, .body = "gone"});
  struct Case {
    std::string url;
    std::string prefix;
  } cases[] = {
      {server.url("/missing.gif"), "Failed to download external GIF: HTTP 404 Not Found"},
      {"file:///etc/passwd", "Failed to download external GIF: "},
      {"", "Failed to download external GIF: "},
  };
  // The import runs first and meets the queued 404, so its full message can be checked. The copy
  // that follows is held only to the common prefix.
  for (const auto& c : cases) {
    auto imported = import_external_gif(ctx(), item(c.url), std::nullopt, std::nullopt);
    ASSERT_FALSE(imported) << c.url;
    EXPECT_TRUE(imported.error().starts_with(c.prefix)) << imported.error();
    auto copied = copy_external_to_clipboard(ctx(), item(c.url));
    ASSERT_FALSE(copied) << c.url;
    EXPECT_TRUE(copied.error().starts_with("Failed to download external GIF: ")) << copied.error();
  }
  // The folder itself may exist after a failure, as long as it is empty.
  EXPECT_FALSE(fs::exists(imports()) && !fs::is_empty(imports()));
  EXPECT_EQ(pasteboard->writes(), 0);
  EXPECT_TRUE(state->snapshot.lock()->gifs.empty());
}

TEST_F(OnlineCommands, CopyLeavesNoTemporaryFile) {
  const std::string gif = small_gif();
  server.set_handler([&](const auto&) { return ScriptedResponse{.body = gif}; });
  // Both parts of the temporary file's name try to climb out of the folder with "../".
  auto weird = item(server.url("/a.gif"));
  weird.provider = "../giphy";
  weird.external_id = "x/../../y";
  // The system's temporary folder is shared with other processes, so the test compares the list
  // before and after and does not expect it to be empty.
  const auto leftovers = [] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
      if (e.path().filename().string().starts_with("pel-loma-external-copy-")) {
        names.push_back(e.path().filename());
      }
    }
    return names;
  };
  const auto before = leftovers();
  ASSERT_TRUE(copy_external_to_clipboard(ctx(), weird));
  ASSERT_TRUE(pasteboard->contents());
  EXPECT_EQ(pasteboard->contents()->gif_bytes, gif);
  // Each '.' and '/' becomes '_': "../giphy" turns into "___giphy", and the seven characters
  // between x and y into seven underscores. The recorder still knows the path although the file is
  // gone by now.
  EXPECT_EQ(pasteboard->contents()->files.at(0),
            (fs::temp_directory_path() / "pel-loma-external-copy-___giphy-x_______y.gif").string());
  EXPECT_EQ(leftovers(), before);

  // The temporary file has to go on the failure path too, not only after a successful write.
  pasteboard->fail_with(platform::PasteboardError{});
  EXPECT_FALSE(copy_external_to_clipboard(ctx(), weird));
  EXPECT_EQ(leftovers(), before);
  EXPECT_TRUE(state->snapshot.lock()->gifs.empty());
}

}  // namespace
}  // namespace pel::commands
