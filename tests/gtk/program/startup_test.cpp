// The program's own start-up, dispatcher and menu on the real shell, over the fixture pages.
// Their main page never asks for the hand-over, so the start-up's fallback has to do it.

#include "main/startup.hpp"

#include <gtest/gtest.h>

#include "program_harness.hpp"

namespace pel::platform {
namespace {

using testing::ShellHarness;

TEST(GtkProgram, StartUpFallbackHandsOverAndCommandsAnswer) {
  ShellHarness h;
  testing::install_program(h);
  const auto started = std::chrono::steady_clock::now();
  const int status = h.run(
      [&](shells::GtkShell& s) {
        ASSERT_TRUE(h.wait_for_page("main"));
        // The setup hook has installed the menu bar.
        EXPECT_TRUE(s.has_menu());
        EXPECT_TRUE(s.menu_item("open-settings").has_value());
        // A command of the program, through the bridge and the dispatcher.
        EXPECT_EQ(h.call("main", "return await window.__PEL__.invoke('get_current_version')").value,
                  "\"1.26.22\"");
        EXPECT_EQ(
            h.call("main", "return await window.__PEL__.invoke('get_current_architecture', {})")
                .value,
            "\"x86_64\"");
        // Nobody asked for the hand-over: after 12 s the start-up shows main and closes splash.
        ASSERT_TRUE(h.wait_until([&] { return s.window("splashscreen") == nullptr; },
                                 std::chrono::minutes(2)));
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, std::chrono::seconds(12));
        EXPECT_EQ(s.window("main")->is_visible(), true);
        // An event of the program reaches the page (this also shows the main window, so it comes
        // after the fallback, which leaves a visible main window alone).
        ASSERT_EQ(h.call("main",
                         "window.got = []; await window.__PEL__.listen("
                         "'menu-open-settings', (e) => window.got.push(e.payload));"
                         " return true")
                      .value,
                  "true");
        EXPECT_EQ(h.call("main",
                         "return await window.__PEL__.invoke('open_settings_window', "
                         "{focusUpdates: true})")
                      .value,
                  "null");
        EXPECT_TRUE(
            h.wait_until([&] { return h.call("main", "return window.got").value == "[true]"; }));
      },
      [](Shell& s) { return pel::main::setup_hook(s); });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace pel::platform
