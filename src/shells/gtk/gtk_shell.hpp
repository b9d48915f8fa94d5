#pragma once
// The desktop shell on GTK 3 and WebKitGTK 4.1: the manifest's windows with web pages served from
// the embedded assets under the application scheme, local files under the asset scheme, the page
// bridge (window.__PEL__, see bridge.js), the menu bar with its accelerators, events to the pages,
// restart, and the desktop's dark style from the desktop portal, which the pages see as
// "(prefers-color-scheme: dark)". One persistent web context serves every window, so local storage
// is shared by the pages and survives restarts.
//
// Start-up calls make_gtk_shell() with the manifest, registers its hooks and calls run() on the
// main thread.
//
// Closing: a close request (the window manager's close button, Close Window, Quit, a quit signal,
// Window::close) first runs the page's close listeners, which may hold it back; a page that holds
// one back closes its window itself when it is done, or takes the close back and the window stays
// (bridge.js). Until then a further request hides the window at once and the shell waits for
// the page's close, at most close_bound. The program ends with its last window. A page whose web
// process ends while its window is closing (a logout signals every process of the program at
// once) is not loaded again: the window goes once the commands that page sent have finished.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "manifest/manifest.hpp"
#include "platform/shell.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace pel::shells {

// The application page scheme ("pel://localhost/index.html") and the local-file scheme
// ("pel-asset://localhost/<percent-encoded absolute path>").
inline constexpr std::string_view kAppScheme = "pel";
inline constexpr std::string_view kAssetScheme = "pel-asset";

// Decides whether the asset scheme may serve a local file, given its canonical path (symbolic
// links resolved). Called on a worker thread, never on the main thread; it may block on locks.
using AssetScope = std::function<bool(const std::filesystem::path& canonical)>;

// The folder a folder picker starts in when the page names none. Called on a worker thread (it
// may block on locks); nothing, or a path that is no folder, starts it in the home folder.
using DialogStartFolder = std::function<std::optional<std::filesystem::path>()>;

struct GtkShellOptions {
  // Test-only (--automation): lets WebKitWebDriver drive the main window's web view.
  bool automation = false;
  // Without a scope the asset scheme serves nothing.
  AssetScope asset_scope;
  // Without one, folder pickers start in the home folder.
  DialogStartFolder dialog_start_folder;
  // How long a window hidden by a second close request, and the program after a quit signal,
  // wait for the pages to finish closing before the shell closes them regardless.
  std::chrono::milliseconds close_bound = std::chrono::seconds(30);
  // SIGTERM, SIGINT and SIGHUP quit as the menu's Quit does (each window's page saves first),
  // within close_bound. Off for shells that share a process with others (tests).
  bool quit_on_signals = false;
  // Where the web context keeps local storage and caches; empty: below the user's data and cache
  // folders, named after the application identifier.
  std::filesystem::path web_data_dir;
  // The application's resource folder ("icons/dark_icon.png" lies below it); empty: "resources"
  // in the program folder, beside the program.
  std::filesystem::path resource_dir;
  // One program per library. With an id, run() first registers it on the session bus; when
  // another process holds it already, run() hands over to that one (whose `on_second_start` then
  // runs on its main thread) and answers 0 without opening a window. A program that is ending
  // takes no hand-over (it would be lost with it): run() then waits for it to end, at most its
  // close_bound and a little more, and starts as the first; when it does not end in time, run()
  // says so in one line on standard error and answers 1. Without a session bus the lock file
  // does the same guarding: when another process holds it, or it cannot be taken while the
  // library's folder is usable (a folder in its place), run() says so in one line on standard
  // error and answers 0. Empty id: no check (shells of tests run side by side).
  // The claim's connection to the session bus also follows the desktop's dark style (without one
  // GTK's own appearance, its theme and settings, holds), and registers the program with the
  // desktop's session manager: when the session is about to end (a logout), the program quits as
  // on a quit signal, and the logout waits (inhibited) until it has ended.
  struct SingleInstance {
    std::string application_id;
    std::filesystem::path lock_file;
    std::function<void(platform::Shell&)> on_second_start;
  };
  SingleInstance single_instance;
};

class GtkShell final : public platform::Shell {
 public:
  GtkShell(manifest::ApplicationManifest manifest, GtkShellOptions options);
  ~GtkShell() override;

  void set_setup_hook(platform::SetupHook hook) override;
  void set_page_load_hook(platform::PageLoadHook hook) override;
  void set_command_handler(platform::CommandHandler handler) override;
  void set_menu_handler(platform::MenuHandler handler) override;

  std::expected<int, platform::RunError> run() override;

  std::shared_ptr<platform::Window> window(std::string_view label) override;
  std::expected<std::shared_ptr<platform::Window>, std::string> create_window(
      const platform::WindowConfig& config) override;

  platform::ShellResult set_menu(const platform::MenuBar& bar) override;
  bool has_menu() override;
  std::optional<platform::MenuItemState> menu_item(std::string_view id) override;
  std::expected<bool, std::string> set_menu_item_enabled(std::string_view id,
                                                         bool enabled) override;

  platform::ShellResult emit(std::string_view event, std::string payload_json) override;
  void dispatch(std::function<void()> task) override;
  bool on_main_thread() const override;
  void restart() override;
  std::string version() const override;
  std::expected<std::filesystem::path, std::string> resolve_resource(
      std::string_view relative) const override;

  // Ends the event loop as the menu's Quit does: every window gets a close request. Any thread.
  void quit();

  // For tests of the shell itself: the web view of a window, or null. Main thread only.
  WebKitWebView* web_view(std::string_view label);

  // For the shell's own parts (the pasteboard): runs `action` on the main thread and waits for
  // it, inline when already there; fails when the loop is not running.
  platform::ShellResult run_on_main(std::function<platform::ShellResult()> action);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// The factory start-up calls.
std::unique_ptr<platform::Shell> make_gtk_shell(manifest::ApplicationManifest manifest,
                                                GtkShellOptions options);

}  // namespace pel::shells
