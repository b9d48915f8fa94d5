/*
 * Calls the window commands by name through the Harness and compares the answer, the exact order
 * of the window requests and the resulting window state. Time is the harness's own clock, which a
 * test moves forward by hand, so the splash screen's minimum is tested without waiting for it.
 * Failures are scripted on the shell for a given request and window, and the command has to answer
 * with the step that failed followed by the shell's text. A test that prepares windows through the
 * shell clears the records before the command whose requests it checks.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <functional>

#include "commands/harness.hpp"

namespace pel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Keeps the order of the requests and drops records without a window, so that a comparison shows
// only what was asked of windows.
std::vector<json> window_requests(const Harness& h) {
  std::vector<json> out;
  for (const auto& r : h.requests())
    if (r.contains("window")) out.push_back({r["shell"], r["window"]});
  return out;
}

TEST(CloseSplashscreen, WaitsForTheRestOfTheMinimumThenHandsOver) {
  // The sleeps are the exact list expected, so an extra or a missing wait fails the case.
  struct Case {
    std::chrono::milliseconds since_start;
    std::vector<std::chrono::steady_clock::duration> sleeps;
  };
  // The minimum is 1500 ms from the start of the splash. After 400 ms, 1500 - 400 = 1100 ms remain
  // and are slept first; at exactly 1500 ms nothing remains and that sleep is left out, not made
  // with zero. The 50 ms follow in each case.
  const Case cases[] = {
      {400ms, {1100ms, 50ms}},
      {3000ms, {50ms}},
      {1500ms, {50ms}},
  };
  for (const auto& c : cases) {
    Harness h;
    h.clock().advance(c.since_start);
    EXPECT_EQ(value_of(h.invoke("close_splashscreen")), nullptr);
    EXPECT_EQ(h.clock().sleeps(), c.sleeps) << c.since_start.count();
    // Main is shown and focused before the splash closes, so there is no moment without a window.
    EXPECT_EQ(
        window_requests(h),
        (std::vector<json>{{"show", "main"}, {"set_focus", "main"}, {"close", "splashscreen"}}));
    EXPECT_TRUE(h.shell().window_state("main")->visible);
    EXPECT_FALSE(h.shell().window("splashscreen"));
  }
}

TEST(CloseSplashscreen, SplashAlreadyGoneStillShowsMain) {
  Harness h;
  h.clock().advance(5s);
  ASSERT_TRUE(h.shell().window("splashscreen")->close());
  // Drops the test's own close request, so that one made by the command would stand out.
  h.clear_records();
  EXPECT_EQ(value_of(h.invoke("close_splashscreen")), nullptr);
  // A missing splash is no error: the command still answers null and merely leaves out the close.
  EXPECT_EQ(window_requests(h), (std::vector<json>{{"show", "main"}, {"set_focus", "main"}}));
}

TEST(CloseSplashscreen, FailuresStopTheHandOverAndNameTheStep) {
  struct Case {
    const char* request;
    const char* label;
    std::string expected;
    // True in each case: the steps before the close leave the splash alone, and a close that fails
    // leaves it open as well.
    bool splash_stays;
  };
  const Case cases[] = {
      {"show", "main", "Failed to show main window: no display", true},
      {"set_focus", "main", "Failed to focus main window: no display", true},
      {"close", "splashscreen", "Failed to close splashscreen: no display", true},
  };
  for (const auto& c : cases) {
    Harness h;
    // Past the 1500 ms minimum, so the case is about the hand-over and not the wait.
    h.clock().advance(2s);
    h.shell().fail_request(c.request, c.label, "no display");
    const auto answer = h.invoke("close_splashscreen");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, c.expected);
    EXPECT_EQ(h.shell().window("splashscreen") != nullptr, c.splash_stays) << c.request;
  }
}

TEST(OpenMainAndSettingsWindows, RequestsAndErrors) {
  Harness h;
  EXPECT_EQ(value_of(h.invoke("open_main_window")), nullptr);
  // No close here: opening the main window does not touch the splash.
  EXPECT_EQ(window_requests(h), (std::vector<json>{{"show", "main"}, {"set_focus", "main"}}));

  h.shell().fail_request("set_focus", "main", "busy");
  EXPECT_EQ(h.invoke("open_main_window").body, "Failed to focus main window: busy");
  // The commands below focus the main window too, so the scripted failure has to go first.
  h.shell().clear_failures();

  // Minimized so that the unminimize request has a visible effect in the window's state.
  h.shell().minimize("main");
  h.clear_records();
  EXPECT_EQ(value_of(h.invoke("open_settings_window", {{"focusUpdates", true}})), nullptr);
  // The focusUpdates argument travels to the page as the event's payload.
  EXPECT_EQ(h.events(), (std::vector<json>{{{"event", "menu-open-settings"}, {"payload", true}}}));
  EXPECT_EQ(window_requests(h),
            (std::vector<json>{{"show", "main"}, {"unminimize", "main"}, {"set_focus", "main"}}));
  EXPECT_FALSE(h.shell().window_state("main")->minimized);

  h.shell().fail_request("emit", "menu-open-settings", "closed");
  // Called without focusUpdates, and it gets as far as the event, so the argument may be left out.
  EXPECT_EQ(h.invoke("open_settings_window").body, "Failed to emit settings overlay event: closed");
  h.shell().clear_failures();

  ASSERT_TRUE(h.shell().window("main")->close());
  h.clear_records();
  EXPECT_EQ(h.invoke("open_settings_window").body, "Main window is not available");
  // The window is looked up before the event is sent, so a refused call leaves no event behind.
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(value_of(h.invoke("open_main_window")), nullptr);  // no main window is not an error
}

TEST(OpenHelpWindow, TitleFollowsTheSavedLanguage) {
  ::setenv("LANG", "sv_SE.UTF-8", 1);  // the system locale, for the cases that fall back to it
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  struct Case {
    std::optional<std::string> language;
    std::string title;
  };
  // Blank, absent and "system" follow the Swedish locale. "sv-SE" counts as Swedish despite its
  // region. "de" has no texts of its own and gives English, not the system's language, and so does
  // "System", since the keyword is matched by case.
  const Case cases[] = {{"system", "Hjalp"},     {"", "Hjalp"},     {"   ", "Hjalp"},
                        {std::nullopt, "Hjalp"}, {"sv", "Hjalp"},   {"sv-SE", "Hjalp"},
                        {"de", "Help"},          {"System", "Help"}};
  for (const auto& c : cases) {
    Harness h;
    // Set in the document in memory, which the command reads; no snapshot file is involved.
    h.state().snapshot.lock()->settings.language = c.language;
    EXPECT_EQ(value_of(h.invoke("open_help_window")), nullptr);
    const auto help = h.shell().window_state("help");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->title, c.title) << c.language.value_or("<absent>");
    EXPECT_EQ(help->page, "help.html");
    EXPECT_EQ(help->inner_size, (platform::LogicalSize{980, 720}));
    EXPECT_EQ(help->min_inner_size, (platform::LogicalSize{720, 480}));
  }
  ::unsetenv("LANG");
}

TEST(OpenHelpWindow, RaisesAndRetitlesTheOpenWindowInsteadOfMakingASecond) {
  ::unsetenv("LANG");
  Harness h;
  ASSERT_TRUE(h.invoke("open_help_window").ok);
  EXPECT_EQ(h.shell().window_state("help")->title, "Help");
  h.shell().minimize("help");
  // Changed while the window is open, so the second call has a new title to set.
  h.state().snapshot.lock()->settings.language = "sv";
  h.clear_records();
  ASSERT_TRUE(h.invoke("open_help_window").ok);
  // The full list of window requests: the open window is retitled before it is raised, and no
  // second one is made.
  EXPECT_EQ(
      window_requests(h),
      (std::vector<json>{
          {"set_title", "help"}, {"show", "help"}, {"unminimize", "help"}, {"set_focus", "help"}}));
  EXPECT_EQ(h.shell().window_state("help")->title, "Hjalp");
  EXPECT_FALSE(h.shell().window_state("help")->minimized);

  h.shell().fail_request("unminimize", "help", "stuck");
  EXPECT_EQ(h.invoke("open_help_window").body, "Failed to unminimize help window: stuck");
  // With the window gone the command has to create one again, which is the step made to fail next.
  ASSERT_TRUE(h.shell().window("help")->close());
  h.shell().fail_request("create_window", "help", "no memory");
  EXPECT_EQ(h.invoke("open_help_window").body, "Failed to create help window: no memory");
}

// Writes a picture of the given size through libpng's simplified interface. It asserts, so it has
// to return void, and a failure ends this helper but not the test.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
               std::uint32_t format = PNG_FORMAT_RGBA) {
  png_image image{};
  // libpng checks the version before it accepts the structure; the other fields start at zero.
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // The size follows from width, height and format, so those are set first: 4 x 3 in RGBA takes 4
  // * 3 * 4 = 48 bytes.
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // The cast keeps the low eight bits, so the values wrap: i = 9 gives 279 - 256 = 23.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

TEST(SetWindowIcon, LoadsTheAppearancesIconIntoTheCallingWindow) {
  const auto resources = std::filesystem::temp_directory_path() / "pel-spine-icons";
  std::filesystem::create_directories(resources / "icons");
  write_png(resources / "icons" / "dark_icon.png", 4, 3);
  // The file exists but cannot be decoded, so this reaches the open error and not the one for an
  // unresolved path.
  std::ofstream(resources / "icons" / "light_icon.png") << "not a png";
  Harness h({.run_setup_hook = false, .resource_dir = resources});

  // The last argument is the window that makes the call; the icon must land there and not in main.
  EXPECT_EQ(value_of(h.invoke("set_window_icon", {{"isDark", true}}, "splashscreen")), nullptr);
  const auto icon = h.shell().window_state("splashscreen")->icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 4u);
  EXPECT_EQ(icon->height, 3u);
  EXPECT_EQ(icon->rgba.size(), 4u * 3u * 4u);
  EXPECT_FALSE(h.shell().window_state("main")->icon);

  const auto light = h.invoke("set_window_icon", {{"isDark", false}});
  EXPECT_FALSE(light.ok);
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
  // decoder's own text open.
  EXPECT_EQ(light.body.rfind("Failed to open icon image at \"" +
                                 (resources / "icons" / "light_icon.png").string() + "\": ",
                             0),
            0u)
      << light.body;
  std::filesystem::remove_all(resources);

  Harness no_resources;
  EXPECT_EQ(no_resources.invoke("set_window_icon", {{"isDark", true}}).body,
            "Failed to resolve icon path for dark_icon.png: no resource folder is known");
}

// A PNG file that cannot become an icon: the answer names the file, and nothing of the read is
// left behind (the leak checker of the sanitizer build sees to that).
TEST(SetWindowIcon, RefusesAPictureCutShortOrTooLargeForAnIcon) {
  const auto resources = std::filesystem::temp_directory_path() / "pel-spine-bad-icons";
  const auto icon = resources / "icons" / "dark_icon.png";
  std::filesystem::create_directories(icon.parent_path());
  Harness h({.run_setup_hook = false, .resource_dir = resources});
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string error;  // what follows the file's name; empty: libpng's own text
  };
  // Cutting 40 bytes removes the 12-byte IEND chunk and the end of the pixel data, while the
  // header still reads well. The second picture has 4097 * 4096 = 16,781,312 pixels, one column
  // more than 4096 x 4096; as grey it needs one byte a pixel to write instead of four.
  const Case cases[] = {
      {"cut short",
       [&] {
         write_png(icon, 64, 64);
         std::filesystem::resize_file(icon, std::filesystem::file_size(icon) - 40);
       },
       ""},
      {"too large", [&] { write_png(icon, 4097, 4096, PNG_FORMAT_GRAY); },
       "the picture is too large for an icon"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, and the harness made earlier picks it up, so the icon is
    // read anew on each call.
    c.write();
    const auto answer = h.invoke("set_window_icon", {{"isDark", true}});
    EXPECT_FALSE(answer.ok) << c.name;
    const std::string start = "Failed to open icon image at \"" + icon.string() + "\": ";
    EXPECT_EQ(answer.body.rfind(start, 0), 0u) << c.name << ": " << answer.body;
    // There must be a reason after the file's name, even where its wording belongs to libpng and
    // is not compared.
    EXPECT_GT(answer.body.size(), start.size()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(answer.body, start + c.error) << c.name;
    }
  }
  // Neither refusal may leave a partly read icon on the window.
  EXPECT_FALSE(h.shell().window_state("main")->icon);
  std::filesystem::remove_all(resources);
}

TEST(VersionArchitectureAndRestart, AnswerFromTheApplication) {
  Harness h;
  EXPECT_EQ(value_of(h.invoke("get_current_version")), "1.26.22");
  EXPECT_EQ(value_of(h.invoke("get_current_architecture")), "x86_64");
  // Started without waiting for an answer, because this command ends without giving one and its
  // future is left with a broken promise.
  auto restart = h.start("restart_app");
  ASSERT_EQ(restart.wait_for(2min), std::future_status::ready);  // the handler has ended...
  EXPECT_THROW(restart.get(), std::future_error);                // ...without answering
  EXPECT_EQ(h.shell().restart_count(), 1);
}

}  // namespace
}  // namespace pel::testing
