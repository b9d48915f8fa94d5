#pragma once
// The windows: each manifest window with its web view, close requests, moves and event delivery,
// and the handles the program holds. Main thread only, except where a field says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/gobject.hpp"
#include "manifest/manifest.hpp"
#include "shells/gtk/gtk_page_body_calls.hpp"
#include "shells/gtk/gtk_shell.hpp"

namespace pel::shells {

struct BodyCalls;
struct Bridge;
class GtkWindowHandle;
class Lifetime;
struct MainLoop;
struct Menu;
struct ProgramHooks;

// A primary-button press on a web view, as the display reported it.
struct ButtonPress {
  gdouble root_x = 0;  // in screen pixels
  gdouble root_y = 0;
  guint32 time = GDK_CURRENT_TIME;  // the display's time stamp, in ms
};

// One open window and its web view.
struct WindowRecord {
  std::string label;
  GtkWindow* window = nullptr;  // owned by GTK as a toplevel; null once destroyed
  WebKitWebView* view = nullptr;
  GtkWidget* menu_bar = nullptr;                   // null for windows without a menu bar
  std::unordered_map<std::string, int> listening;  // event name -> listener count of the page
  bool close_pending = false;             // a close request waits for the page's close listeners
  std::optional<ButtonPress> last_press;  // the latest primary press on the web view
  PageBodyCalls calls;                    // the page's body calls (BodyCalls keeps them)
  // The page held a close request back and closes the window itself once done (bridge.js); a
  // close request meanwhile hides the window instead of asking the page again.
  bool closing = false;
  guint close_bound = 0;        // closes the window hidden for its close when it is due; 0: none
  bool destroy_queued = false;  // the window goes at the next idle (destroy_later)
  // The page's web process ended while the window was closing: not loaded again, the window goes
  // once the commands its page sent have finished (see page_ended).
  bool page_gone = false;
};

struct Windows {
  Windows(const manifest::ApplicationManifest& manifest, const GtkShellOptions& options,
          MainLoop& main, Menu& menu, Bridge& bridge, BodyCalls& body_calls,
          const ProgramHooks& hooks, const Lifetime& lifetime)
      : manifest(manifest),
        options(options),
        main(main),
        menu(menu),
        bridge(bridge),
        body_calls(body_calls),
        hooks(hooks),
        lifetime(lifetime) {}

  const manifest::ApplicationManifest& manifest;
  const GtkShellOptions& options;
  MainLoop& main;         // runs the window handles' requests; ends with the last window
  Menu& menu;             // gives each window its menu bar, accelerators and actions
  Bridge& bridge;         // takes the pages' script messages
  BodyCalls& body_calls;  // forgets a page's body calls when it goes
  const ProgramHooks& hooks;
  const Lifetime& lifetime;

  // The web context every window's view is made in; made by run() before the first window, and
  // let go of once the windows have gone.
  base::gobject<WebKitWebContext> context;
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> records;
  std::string last_active;  // label of the window that last had the focus
  // The program ends: Quit, a quit signal or the session's end asked every window to close, or
  // the last window has gone.
  bool quitting = false;
  // The pages' commands whose handlers have not finished, by the calling window's label.
  std::map<std::string, int, std::less<>> commands_running;

  std::mutex handles_mutex;  // guards handles: the windows that exist, by label (any thread)
  std::map<std::string, std::shared_ptr<GtkWindowHandle>, std::less<>> handles;

  WindowRecord* record(std::string_view label);
  WindowRecord* record_of_view(WebKitWebView* view);
  // The handle of the window `label`, while it exists; null otherwise. Any thread.
  std::shared_ptr<GtkWindowHandle> handle(std::string_view label);

  // `over`: a window to open centred on, when that is on the screen.
  std::expected<WindowRecord*, std::string> open_window(const manifest::WindowDefinition& def,
                                                        GtkWindow* over = nullptr);
  void window_destroyed(const std::string& label);
  // A close request: the page's close listeners may hold it back, otherwise the window goes
  // (later when `defer`, for requests made from inside the window's own web view signals).
  // `unattended`: nobody is there to answer the page (a signal, the end of the session); the
  // page hears so, also while it holds a close back.
  void request_close(WindowRecord& rec, bool defer = false, bool unattended = false);
  bool hold_back_close(WindowRecord& rec, bool unattended = false);
  // A close request while the page finishes a close it held back: the window goes from the
  // screen at once, and is closed when the page closes it or when options.close_bound is up.
  void hide_for_close(WindowRecord& rec);
  // The page takes back a close it held (its user chose to stay): the window stays open, the
  // next close request asks the page again, and a quit it was part of is over.
  void withdraw_close(WindowRecord& rec);
  void destroy_later(const std::string& label);
  // `work` with the record of window `label`, `seconds` from now, unless the window (or the
  // shell) has gone by then: a page's reserved place or held answer that was never taken up.
  void after_seconds(guint seconds, std::string label, std::function<void(WindowRecord&)> work);
  void deliver_event(WindowRecord& rec, std::string_view event, std::string_view payload_json);
  // A page's drag region pressed: the window follows the pointer while the primary button stays
  // down, as with a title bar. Nothing happens once the button is up again.
  void begin_move(WindowRecord& rec);
  void toggle_maximize(WindowRecord& rec);
  // The menu's Quit: every window gets a close request; without windows the loop ends. A quit
  // signal's is `unattended` (see request_close).
  void quit_all(bool unattended = false);
  // Whether the program is ending: quitting, or a close under way in every window.
  bool ending() const;

  // A page command of window `label` goes to its handler: counted as running until the answer
  // has been given or the handler has let it go, whichever is first (the answer is the last
  // thing a handler does, after its file is written). Hold the token for as long.
  std::shared_ptr<void> command_started(const std::string& label);
  // A window's page whose web process ended: reloaded, unless the window is closing; then the
  // window leaves the screen and goes as soon as nothing its page handed over is left running (a
  // command, a body being read), within options.close_bound.
  void page_ended(WindowRecord& rec, WebKitWebProcessTerminationReason reason);
  // A window whose page has gone (page_ended) goes once nothing of its page is running.
  void close_if_done(std::string_view label);
};

// Whether a page address belongs to the application's own pages.
bool is_app_page(std::string_view uri);

// The origin of the application's pages.
std::string app_origin();

}  // namespace pel::shells
