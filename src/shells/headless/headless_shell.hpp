#pragma once
// An in-memory shell with a real main-thread loop: windows are records, the menu bar is kept as
// its description, events and every window, menu and pasteboard request are reported to the
// observer. Tests and the command runner drive it as a user would: invoke a page command, choose
// a menu item, ask a window to close. Requests can be made to fail, to reach error paths.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.hpp"
#include "shells/parts/body_parts.hpp"

namespace pel::shells {

// A window that exists when the loop starts (the manifest's `splashscreen` and `main`).
struct StartWindow {
  std::string label;
  std::string page;
  std::string title;
  bool visible = true;
};

// One request the shell received, for the observer: "request" names it ("show", "set_title",
// "create_window", "set_menu", "set_menu_item_enabled", "restart", "pasteboard_write", ...),
// "window" the window's label where there is one, plus the request's own fields.
using ShellRequestObserver = std::function<void(const nlohmann::json& request)>;
using EventObserver = std::function<void(std::string_view event, std::string_view payload_json)>;

struct HeadlessOptions {
  std::vector<StartWindow> start_windows;
  std::string version = "0.0.0";
  std::filesystem::path resource_dir;
  EventObserver on_event;           // called on the emitting thread
  ShellRequestObserver on_request;  // called on the main thread (window, menu requests)
};

// What a headless window looks like at the moment.
struct HeadlessWindowState {
  std::string label;
  std::string page;
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::optional<platform::LogicalSize> inner_size;
  std::optional<platform::LogicalSize> min_inner_size;
  std::optional<platform::Icon> icon;
};

class HeadlessShell final : public platform::Shell {
 public:
  explicit HeadlessShell(HeadlessOptions options);
  ~HeadlessShell() override;

  void set_setup_hook(platform::SetupHook hook) override;
  void set_page_load_hook(platform::PageLoadHook hook) override;
  void set_command_handler(platform::CommandHandler handler) override;
  void set_menu_handler(platform::MenuHandler handler) override;

  // Runs the loop on the calling thread until quit().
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

  // --- Driving it (any thread) ---------------------------------------------------------------

  // Delivers a page command as the page of `window_label` would send it. An unhandled name is
  // rejected with "Command {name} not found".
  void invoke(platform::Invocation invocation);
  // Delivers a page command whose arguments come in parts (shells/parts), as the page of
  // `window_label` sends a body call in parts: `body` is joined with the texts that window holds
  // from its last call in parts, and the command then runs as by invoke. With `hold` no command
  // runs: the window keeps the texts and the responder answers null. A body the shell refuses
  // answers why (the command has not run, the responder is not called) and leaves the window
  // holding none; so does a window closed.
  std::expected<void, std::string> invoke_in_parts(platform::Invocation invocation,
                                                   std::string_view body, bool hold);
  // A user's choice of a menu item; only an installed, enabled application item reaches the
  // menu handler.
  void choose_menu_item(std::string id);
  // The user closes a window (its close button).
  void request_close(std::string label);
  // The user minimizes a window.
  void minimize(std::string label);
  // Ends the loop; run() answers `code`.
  void quit(int code = 0);
  // Blocks until the loop runs (for drivers on other threads).
  void wait_until_running();

  // Makes every later `request` ("show", "set_focus", "set_menu", "create_window", ...) on the
  // window `label` ("" for requests without a window) fail with `error`, until cleared.
  void fail_request(std::string request, std::string label, std::string error);
  void clear_failures();

  // --- Looking at it (any thread) ------------------------------------------------------------

  std::optional<HeadlessWindowState> window_state(std::string_view label);
  std::vector<std::string> window_labels();
  std::optional<platform::MenuBar> menu_bar();
  int restart_count() const;

  // Reports a request to the observer; the pasteboard writer uses it too.
  void report(nlohmann::json request);

 private:
  class HeadlessWindow;
  friend class HeadlessWindow;

  // Runs `fn` on the main thread and waits for it; inline when already there.
  platform::ShellResult on_main(std::function<platform::ShellResult()> fn);
  std::optional<std::string> failure_for(std::string_view request, std::string_view label);
  platform::ShellResult window_request(const std::string& label, std::string_view request,
                                       const std::function<void(HeadlessWindowState&)>& change,
                                       nlohmann::json fields = nlohmann::json::object());

  HeadlessOptions options_;
  platform::SetupHook setup_hook_;
  platform::PageLoadHook page_load_hook_;
  platform::CommandHandler command_handler_;
  platform::MenuHandler menu_handler_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable loop_changed_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
  bool ended_ = false;
  std::optional<int> quit_code_;
  std::thread::id main_thread_;
  std::map<std::string, HeadlessWindowState, std::less<>> windows_;
  std::optional<platform::MenuBar> menu_;
  std::map<std::pair<std::string, std::string>, std::string> failures_;
  int restarts_ = 0;

  // The texts each window holds from its last call in parts, by label; joins of one shell take
  // turns. Apart from mutex_, so that a long join holds up no other request.
  std::mutex parts_mutex_;
  std::map<std::string, HeldTexts, std::less<>> held_texts_;
};

}  // namespace pel::shells
