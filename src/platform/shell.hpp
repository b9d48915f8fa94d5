#pragma once
// The webview application shell as the rest of the program sees it: a state registry, the hooks
// the shell calls back into (setup, page load, page commands, menu choices), windows by label,
// the menu bar, application events, main-thread dispatch, restart and the version.
//
// Two implementations: GtkShell (shells/gtk, WebKitGTK) and HeadlessShell (shells/headless,
// in memory, with a real main-thread loop for tests and the command runner).
//
// Threading rules (every implementation keeps them; callers rely on them):
// - run() is called once, on the thread that becomes the main thread. The hooks and handlers are
//   always called on the main thread, one at a time.
// - Window requests, window creation, set_menu, menu_item and set_menu_item_enabled may be called
//   from any thread. They are carried out on the main thread: inline when the caller is already
//   on it, otherwise the caller blocks until the main thread has done them. Therefore a caller
//   off the main thread must never hold an AppState lock while calling them (the main thread's
//   menu handler may be waiting for that lock), and must not call them before run() has started
//   the loop or after it has ended (they then fail with an error instead of blocking).
// - emit(), dispatch(), the state registry, version(), resolve_resource() and Responder never
//   wait for the main thread and are safe from any thread.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pel::platform {

// Every shell request that can fail answers the shell's error text.
using ShellResult = std::expected<void, std::string>;

// ---------------------------------------------------------------------------------------------
// State registry: one value per type, registered once, fetched by type from any thread.

class StateRegistry {
 public:
  // Registers `value` for its type. A second registration of the same type is refused (false)
  // and leaves the first in place.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
        .second;
  }

  // The registered value of type T, or null when none is registered.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;  // guards values_
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// ---------------------------------------------------------------------------------------------
// Windows.

struct LogicalSize {
  std::uint32_t width = 0;   // in logical pixels
  std::uint32_t height = 0;  // in logical pixels
  bool operator==(const LogicalSize&) const = default;
};

// A window created at run time (the help window). Everything not named here is the shell's
// default: resizable, decorated, closable, visible once created.
struct WindowConfig {
  std::string label;
  std::string page;  // an application page served from the embedded assets, e.g. "help.html"
  std::string title;
  LogicalSize inner_size;
  std::optional<LogicalSize> min_inner_size;
};

// A window icon: 8-bit RGBA pixels, row by row, 4 bytes a pixel.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// A handle to one window. It stays valid after the window has closed; requests then fail.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual ShellResult show() = 0;
  virtual ShellResult unminimize() = 0;
  virtual ShellResult set_focus() = 0;
  // A close request through the event loop; the window is gone once it answers success.
  virtual ShellResult close() = 0;
  virtual ShellResult set_title(std::string_view title) = 0;
  virtual ShellResult set_icon(const Icon& icon) = 0;
  virtual std::expected<bool, std::string> is_visible() = 0;
};

// ---------------------------------------------------------------------------------------------
// Menu bar: a pure description that the shell builds native menus from.

enum class PredefinedItem { Quit, Paste, Minimize, Maximize, CloseWindow };

struct MenuEntry {
  enum class Kind { Item, Separator, Predefined };
  Kind kind = Kind::Item;
  std::string id;           // Item only: reported to the menu handler when chosen
  std::string text;         // Item; for Predefined, the program's own text ("" = platform text)
  std::string accelerator;  // shell syntax, e.g. "CmdOrCtrl+Alt+1"; "" = none
  bool enabled = true;      // Item only
  PredefinedItem predefined = PredefinedItem::Quit;  // Predefined only

  static MenuEntry item(std::string id, std::string text, std::string accelerator = {},
                        bool enabled = true) {
    return {Kind::Item, std::move(id),       std::move(text), std::move(accelerator),
            enabled,    PredefinedItem::Quit};
  }
  static MenuEntry separator() { return {Kind::Separator, {}, {}, {}, true, PredefinedItem::Quit}; }
  static MenuEntry standard(PredefinedItem which, std::string text = {}) {
    return {Kind::Predefined, {}, std::move(text), {}, true, which};
  }
  bool operator==(const MenuEntry&) const = default;
};

struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
  bool operator==(const Submenu&) const = default;
};

struct MenuBar {
  std::vector<Submenu> submenus;
  bool operator==(const MenuBar&) const = default;
};

// What a lookup by id finds of an installed item.
struct MenuItemState {
  std::string text;
  bool enabled = true;
};

// ---------------------------------------------------------------------------------------------
// Page commands.

// The request body of a page command: the JSON text of the argument object, or raw bytes.
struct RequestBody {
  enum class Kind { Json, Bytes };
  Kind kind = Kind::Json;
  std::string data;  // JSON text (Kind::Json) or the bytes themselves (Kind::Bytes)
};

// The one answer of a page command: a JSON value, or an error text the page receives unchanged.
struct CommandAnswer {
  bool ok = true;
  std::string body;  // ok: JSON text of the value; !ok: the error text itself (not JSON-encoded)
};

// Carries exactly one answer back to the page's pending call, from any thread. Copies share the
// call; answers after the first are dropped. A call whose responder is never answered (restart)
// stays pending.
class Responder {
 public:
  using Sink = std::function<void(CommandAnswer)>;
  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(std::string json_value) { send({true, std::move(json_value)}); }
  void reject(std::string error_text) { send({false, std::move(error_text)}); }
  void send(CommandAnswer answer) {
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->sink) state_->sink(std::move(answer));
  }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;  // snake_case name
  RequestBody body;
  std::string window_label;  // the calling window, taken from the web view, never from the page
  Responder responder;
};

class Shell;

// Why run() could not start the application.
struct RunError {
  enum class Kind {
    Setup,  // the setup hook answered an error; `text` is that error
    Shell,  // the shell itself failed before its loop started; `text` is its error text
  };
  Kind kind = Kind::Shell;
  std::string text;
};

// Answers success, or an error that stops start-up.
using SetupHook = std::function<ShellResult(Shell&)>;
// Called when a window's page starts or finishes loading.
using PageLoadHook = std::function<void(Shell&, std::string_view window_label)>;
// Answers false when it does not handle the command name; the shell then rejects the call with
// "Command {name} not found". When it answers true it has taken over the responder.
using CommandHandler = std::function<bool(Shell&, Invocation&)>;
// Called once per choice of an application menu item, with the item's id.
using MenuHandler = std::function<void(Shell&, std::string_view item_id)>;

class Shell {
 public:
  virtual ~Shell() = default;

  StateRegistry& state() { return state_; }

  // Registration; call before run().
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void set_page_load_hook(PageLoadHook hook) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_menu_handler(MenuHandler handler) = 0;

  // Runs the event loop on the calling thread: creates the start-up windows, calls the setup
  // hook once, then delivers events until the application quits. Answers the exit status, or
  // why the application could not run.
  virtual std::expected<int, RunError> run() = 0;

  // The window with this label, or null when there is none.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Fails when a window with the label exists already or the shell cannot build it.
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowConfig& config) = 0;

  // Installs `bar` as the application's menu bar, replacing the previous one as a whole. On a
  // failure the previous bar stays.
  virtual ShellResult set_menu(const MenuBar& bar) = 0;
  virtual bool has_menu() = 0;
  // The item with this id anywhere in the installed bar, submenus included.
  virtual std::optional<MenuItemState> menu_item(std::string_view id) = 0;
  // Answers false when there is no menu bar or no item with the id; an error when the item
  // exists but cannot be changed.
  virtual std::expected<bool, std::string> set_menu_item_enabled(std::string_view id,
                                                                 bool enabled) = 0;

  // Sends an event to every listening page of the application. `payload_json` is JSON text.
  // Queues and returns; never waits for the main thread.
  virtual ShellResult emit(std::string_view event, std::string payload_json) = 0;

  // Runs `task` on the main thread later; never waits. Dropped when the loop has ended.
  virtual void dispatch(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  // Ends the process and starts the application again. The real shell never returns from it.
  virtual void restart() = 0;

  // The application's version as semantic-version text.
  virtual std::string version() const = 0;
  // A path inside the application's resource folder ("icons/dark_icon.png").
  virtual std::expected<std::filesystem::path, std::string> resolve_resource(
      std::string_view relative) const = 0;

 private:
  StateRegistry state_;
};

}  // namespace pel::platform
