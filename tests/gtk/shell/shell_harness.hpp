#pragma once
// Runs a GtkShell over the fixture pages for one test: the test's steps run on the main thread
// inside the running loop and may wait for page scripts and for conditions; the shell quits when
// they are done.

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shells/gtk/gtk_shell.hpp"

namespace pel::testing {

struct ScriptResult {
  bool ok = false;
  std::string value;  // JSON text of the answer, or the exception's message
};

class ShellHarness {
 public:
  // `data_dir`: the web context's folder; a fresh temporary one when empty.
  explicit ShellHarness(std::filesystem::path data_dir = {});
  ~ShellHarness();

  shells::GtkShellOptions& options() { return options_; }
  // The pages the shell serves: the fixture pages unless a test picks others (before shell()).
  void use_pages(const manifest::AssetTable& pages) { pages_ = &pages; }
  // Builds the shell (once) and answers it, so a test can register hooks before run().
  shells::GtkShell& shell();
  // Runs the loop; `steps` runs once the start-up windows exist, after `setup` (the program's
  // own setup hook, when a test installs the program). Answers run()'s status.
  int run(std::function<void(shells::GtkShell&)> steps, platform::SetupHook setup = {});

  // Runs `body` as an async function in the window's page and waits for its answer.
  ScriptResult call(std::string_view label, std::string_view body);
  // The same in any web view (one the test made itself, say).
  ScriptResult call(WebKitWebView* view, std::string_view body);
  // Iterates the loop until `done` or the time passes; answers `done()`.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::minutes(2));
  // Waits until the window's page has loaded and its bridge exists.
  bool wait_for_page(std::string_view label);
  // Opens the help window at its default size and waits for its page.
  bool open_help_window();
  // Iterates the loop for a while.
  void pump(std::chrono::milliseconds duration);
  // Saves a snapshot of the window's page as PNG under the build folder; answers the path.
  std::filesystem::path screenshot(std::string_view label, std::string_view name);

  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  std::filesystem::path data_dir_;
  bool own_dir_ = false;
  shells::GtkShellOptions options_;
  const manifest::AssetTable* pages_ = nullptr;
  std::unique_ptr<shells::GtkShell> shell_;
};

}  // namespace pel::testing
