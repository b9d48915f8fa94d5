// Revealing a file in the real window: the file manager's wait runs off the main loop.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "main/startup.hpp"
#include "platform/desktop/desktop_launcher.hpp"
#include "shell_harness.hpp"
#include "support/fake_file_manager.hpp"

namespace pel::platform {
namespace {

using testing::ShellHarness;

// A file manager that takes 3 s to answer: meanwhile the page's other commands are answered (the
// main loop runs), and the reveal answers null once the file manager has answered.
TEST(GtkProgram, ASlowFileManagerNeverHoldsTheWindow) {
  pel::test::FakeFileManager file_manager(std::chrono::seconds(3));
  ASSERT_TRUE(file_manager.ready()) << file_manager.error();
  ShellHarness h;
  const auto file = h.data_dir() / "shown.gif";
  std::ofstream(file) << "GIF89a";
  auto state = pel::main::make_app_state(
      {.pasteboard = nullptr,
       .launcher = std::make_shared<LinuxLauncher>(LinuxLauncherOptions{
           .opener = "/nonexistent/xdg-open", .bus_address = file_manager.address()}),
       .clock = nullptr,
       .snapshot_path = h.data_dir() / "gif-library-snapshot.json",
       .allow_legacy_fallback = false});
  pel::main::install(h.shell(), state);
  h.run([&](shells::GtkShell&) {
    ASSERT_TRUE(h.wait_for_page("main"));
    const std::string path = nlohmann::json(file.string()).dump();
    h.call("main",
           "window.revealed = 'pending'; window.__PEL__.invoke('reveal_in_folder', "
           "{filePath: " +
               path +
               "}).then((v) => window.revealed = ['ok', v], "
               "(e) => window.revealed = ['err', e]); return true");
    ASSERT_TRUE(h.wait_until([&] { return file_manager.shown().size() == 1; }));
    EXPECT_EQ(h.call("main", "return await window.__PEL__.invoke('get_current_version')").value,
              "\"1.26.22\"");
    EXPECT_EQ(file_manager.answered(), 0u);  // the reveal is still waiting for it
    EXPECT_EQ(h.call("main", "return window.revealed").value, "\"pending\"");
    ASSERT_TRUE(h.wait_until(
        [&] { return h.call("main", "return window.revealed").value != "\"pending\""; }));
    EXPECT_EQ(h.call("main", "return window.revealed").value, "[\"ok\",null]");
    EXPECT_EQ(file_manager.shown(), std::vector<std::string>{file_uri(file.string())});
  });
}

}  // namespace
}  // namespace pel::platform
