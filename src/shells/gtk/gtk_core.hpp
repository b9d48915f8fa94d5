#pragma once
// Internal state of the GTK shell, shared by its files (shell, windows, bridge, schemes, menu).
// Everything GTK is touched on the main thread only; the fields that other threads read say so.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/gobject.hpp"
#include "platform/instance_lock.hpp"
#include "shells/gtk/body_parts.hpp"
#include "shells/gtk/gtk_shell.hpp"

namespace pel::shells {

// An accelerator's closure, with the reference the menu holds while it is installed.
using AccelClosure = base::handle<GClosure, g_closure_unref>;

// A primary-button press on a web view, as the display reported it.
struct ButtonPress {
  gdouble root_x = 0;  // in screen pixels
  gdouble root_y = 0;
  guint32 time = GDK_CURRENT_TIME;  // the display's time stamp, in ms
};

// A page call held back until the command before it has been dispatched (see BodyCall).
struct HeldCall {
  base::gobject<JSCValue> message;
  base::handle<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
};

// A command whose arguments come as the body of a POST to the application scheme (from a worker
// of the page, which cannot post script messages). The page takes its place among the window's
// commands with a script message; the commands the page calls after it wait until its body has
// come and it has been dispatched, so that the dispatcher sees them in the page's order.
struct BodyCall {
  std::uint64_t ticket = 0;  // names the call in the request's address
  std::string command;
  bool parts = false;     // the body comes in parts (body_parts.hpp), joined with held_texts
  // With `parts`: the body only hands held_texts the texts of the page's next parts call ahead
  // of it; no command runs, and `command` is the one the texts are for (named in log lines).
  bool hold = false;
  bool arriving = false;  // its request has come and the body is being read
};

// One open window and its web view. Main thread only.
struct WindowRecord {
  std::string label;
  GtkWindow* window = nullptr;  // owned by GTK as a toplevel; null once destroyed
  WebKitWebView* view = nullptr;
  GtkWidget* menu_bar = nullptr;                   // null for windows without a menu bar
  std::unordered_map<std::string, int> listening;  // event name -> listener count of the page
  bool close_pending = false;             // a close request waits for the page's close listeners
  std::optional<ButtonPress> last_press;  // the latest primary press on the web view
  std::optional<BodyCall> body_call;      // the body call whose request has not been dispatched
  std::deque<HeldCall> held_calls;        // the page's commands called after it, in order
  // The order and item texts of the page's last parts call, for its next one; empty while a parts
  // body is read and joined (the reading job holds them), and after a refused one.
  HeldTexts held_texts;
  // The page held a close request back and closes the window itself once done (bridge.js); a
  // close request meanwhile hides the window instead of asking the page again.
  bool closing = false;
  guint close_bound = 0;  // closes the window hidden for its close when it is due; 0: none
};

// Follows the desktop's dark style (the Settings portal's color-scheme) over `bus` until it is
// dropped; it is read once before this answers. Null without a bus.
struct DesktopAppearance;
std::shared_ptr<DesktopAppearance> follow_desktop_appearance(GDBusConnection* bus);

// The handle the program holds; it stays valid after the window has gone.
class GtkWindowHandle final : public platform::Window {
 public:
  GtkWindowHandle(std::weak_ptr<GtkShell::Core> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  platform::ShellResult show() override;
  platform::ShellResult unminimize() override;
  platform::ShellResult set_focus() override;
  platform::ShellResult close() override;
  platform::ShellResult set_title(std::string_view title) override;
  platform::ShellResult set_icon(const platform::Icon& icon) override;
  std::expected<bool, std::string> is_visible() override;

 private:
  platform::ShellResult request(std::function<platform::ShellResult(WindowRecord&)> action);
  std::weak_ptr<GtkShell::Core> core_;
  std::string label_;
};

struct GtkShell::Core : std::enable_shared_from_this<GtkShell::Core> {
  Core(GtkShell& owner, manifest::ApplicationManifest m, GtkShellOptions o)
      : shell(owner), manifest(std::move(m)), options(std::move(o)) {}

  GtkShell& shell;
  const manifest::ApplicationManifest manifest;
  const GtkShellOptions options;

  platform::SetupHook setup_hook;
  platform::PageLoadHook page_load_hook;
  platform::CommandHandler command_handler;
  platform::MenuHandler menu_handler;

  // --- main-thread queue (any thread) ---
  std::thread::id main_thread;
  std::mutex queue_mutex;  // guards loop_running, queue, wake_scheduled
  bool loop_running = false;
  std::deque<std::function<void(bool run)>> queue;  // run=false: the loop ended first
  bool wake_scheduled = false;

  // Queues `task` for the main thread; false when the loop is not running (the task is dropped).
  bool post(std::function<void(bool run)> task);
  // Runs `action` on the main thread and waits for it (inline when already there).
  template <typename R>
  R on_main(std::function<R()> action, R when_not_running);
  void drain_queue(bool run);
  bool is_main_thread() const { return std::this_thread::get_id() == main_thread; }

  // --- GTK state (main thread) ---
  base::handle<GMainLoop, g_main_loop_unref> loop;  // while run() runs
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> records;
  std::string last_active;  // label of the window that last had the focus
  std::optional<platform::RunError> run_error;

  // --- window handles (any thread) ---
  std::mutex handles_mutex;  // guards handles: the windows that exist, by label
  std::map<std::string, std::shared_ptr<GtkWindowHandle>, std::less<>> handles;

  WindowRecord* record(std::string_view label);
  WindowRecord* record_of_view(WebKitWebView* view);
  std::expected<WindowRecord*, std::string> open_window(const manifest::WindowDefinition& def);
  void window_destroyed(const std::string& label);
  // A close request: the page's close listeners may hold it back, otherwise the window goes
  // (later when `defer`, for requests made from inside the window's own web view signals).
  void request_close(WindowRecord& rec, bool defer = false);
  bool hold_back_close(WindowRecord& rec);
  // A close request while the page finishes a close it held back: the window goes from the
  // screen at once, and is closed when the page closes it or when options.close_bound is up.
  void hide_for_close(WindowRecord& rec);
  void destroy_later(const std::string& label);
  void deliver_event(WindowRecord& rec, std::string_view event, std::string_view payload_json);
  // A page's drag region pressed: the window follows the pointer while the primary button stays
  // down, as with a title bar. Nothing happens once the button is up again.
  void begin_move(WindowRecord& rec);
  void toggle_maximize(WindowRecord& rec);
  void quit_all();
  // A quit signal (SIGTERM, SIGINT, SIGHUP): the menu's Quit, and the loop ends when
  // options.close_bound is up, whether the pages have closed their windows or not.
  void quit_on_signal(std::string_view name);
  guint quit_bound = 0;  // main thread; the source that ends the loop after a quit signal

  // --- menu (menu state readable from any thread) ---
  GMenu* menu_model = nullptr;            // main thread; shared by every menu bar
  GSimpleActionGroup* actions = nullptr;  // main thread; "app.*" actions
  GtkAccelGroup* accel_group = nullptr;   // main thread; accelerators of the menu
  std::vector<std::string> menu_actions;  // main thread; action names of the installed bar
  std::vector<AccelClosure> accel_closures;  // main thread
  std::mutex menu_mutex;                  // guards menu_items, menu_installed
  std::map<std::string, platform::MenuItemState, std::less<>> menu_items;
  bool menu_installed = false;
  void init_menu();
  platform::ShellResult install_menu(const platform::MenuBar& bar);
  GtkWidget* new_menu_bar();

  // --- bridge (main thread) ---
  void on_script_message(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply);
  // Folder pickers waiting for their start folder, which a worker looks up: each shows its
  // dialog with the folder found. By id; main thread only.
  std::map<std::uint64_t, std::function<void(const std::string& folder)>> dialogs_waiting;
  std::uint64_t next_dialog_id = 0;
  std::uint64_t next_body_ticket = 0;
  // The window's body call has been dispatched or given up: the calls held behind it run in
  // order, until one of them is a body call again.
  void end_body_call(WindowRecord& rec);
  // A POST to the body-call address (gtk_schemes.cpp): checked, read on a worker, dispatched.
  void on_body_request(WebKitURISchemeRequest* request);

  // --- schemes (main thread) ---
  void register_schemes();

  // --- one program per library (main thread; see GtkShellOptions::single_instance) ---
  enum class Claim { First, HandedOver, Stopped };
  Claim claim_instance();
  base::gobject<GtkApplication> application;  // holds the application id on the session bus
  std::optional<platform::InstanceLock> instance_lock;

  // --- the desktop's dark style (gtk_appearance.cpp; main thread) ---
  std::shared_ptr<DesktopAppearance> appearance;  // while run() runs
};

template <typename R>
R GtkShell::Core::on_main(std::function<R()> action, R when_not_running) {
  if (is_main_thread()) {
    std::unique_lock lock(queue_mutex);
    if (!loop_running) return when_not_running;
    lock.unlock();
    return action();
  }
  std::promise<R> done;
  auto answer = done.get_future();
  const bool queued = post([&](bool run) { done.set_value(run ? action() : when_not_running); });
  if (!queued) return when_not_running;
  return answer.get();
}

// The text the bridge answers: "1" + JSON value, or "0" + error text.
std::string bridge_answer(const platform::CommandAnswer& answer);

// The window icon's pixels as a picture GTK takes; an error for pixels that do not fill it.
std::expected<base::gobject<GdkPixbuf>, std::string> icon_pixbuf(const platform::Icon& icon);

// One window icon at the sizes a desktop shows (16 to 256 pixels, smallest first), scaled down
// from the picture, never up; a picture of another size below 256 pixels comes as well.
struct IconSet {
  std::vector<base::gobject<GdkPixbuf>> pictures;
  // The pictures as the list GTK takes (it copies the list and adds its own references).
  GList* list();

 private:
  base::handle<GList, g_list_free> list_;
};
std::expected<IconSet, std::string> icon_set(const platform::Icon& icon);

// The path under the application scheme that body calls are posted to: <path><ticket>.
inline constexpr std::string_view kBodyCallPath = "/.pel/call/";
// The largest body a call takes: a library of several hundred thousand items, with room.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 30;
// How long a body call keeps its place without its request coming.
inline constexpr guint kBodyCallWaitSeconds = 60;

// Whether a page address belongs to the application's own pages.
bool is_app_page(std::string_view uri);

// Converts "CmdOrCtrl+Alt+1" into GTK's "<Primary><Alt>1"; nothing when it does not parse.
std::optional<std::string> gtk_accelerator(std::string_view accelerator);

}  // namespace pel::shells
