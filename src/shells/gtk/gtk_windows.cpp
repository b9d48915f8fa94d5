// The windows: each manifest window with its web view, the page bridge script, the navigation
// policy and the window signals, close requests and event delivery. Main thread only.

#include "shells/gtk/gtk_windows.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/gobject.hpp"
#include "json/script_literal.hpp"
#include "platform/log.hpp"
#include "shells/gtk/gtk_body_calls.hpp"
#include "shells/gtk/gtk_bridge.hpp"
#include "shells/gtk/gtk_hooks.hpp"
#include "shells/gtk/gtk_menu.hpp"
#include "shells/gtk/gtk_queue.hpp"
#include "shells/gtk/gtk_window_handle.hpp"

extern "C" const char pel_gtk_bridge_script[];

namespace pel::shells {

bool is_app_page(std::string_view uri) {
  const std::string prefix = std::string(kAppScheme) + "://localhost/";
  return uri.starts_with(prefix) || uri == std::string(kAppScheme) + "://localhost";
}

std::string app_origin() { return std::string(kAppScheme) + "://localhost"; }

// ---------------------------------------------------------------------------------------------
// Windows.

WindowRecord* Windows::record(std::string_view label) {
  auto it = records.find(label);
  return it == records.end() ? nullptr : it->second.get();
}

WindowRecord* Windows::record_of_view(WebKitWebView* view) {
  for (auto& [label, rec] : records) {
    if (rec->view == view) return rec.get();
  }
  return nullptr;
}

std::shared_ptr<GtkWindowHandle> Windows::handle(std::string_view label) {
  std::lock_guard lock(handles_mutex);
  auto it = handles.find(label);
  if (it == handles.end()) return nullptr;
  return it->second;
}

namespace {

// WebKit composites a page with OpenGL. Without a GPU render node that GL is Mesa's software
// rasteriser, and under it WebKit's own drawing without compositing is faster on every count
// measured (Xvfb, no GPU): the first frame after a window shows (1.5 s later with compositing),
// a scroll's frames (a third of the time) and the web process's memory (a third less).
bool gpu_render_node_available() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD") &&
        ::access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

struct SignalContext {
  Windows* windows;
  std::string label;
};

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  WindowRecord* rec = ctx->windows->record(ctx->label);
  return rec && ctx->windows->hold_back_close(*rec);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  ctx->windows->window_destroyed(ctx->label);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  ctx->windows->last_active = ctx->label;
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  Windows* windows = ctx->windows;
  if (event == WEBKIT_LOAD_STARTED) {
    if (WindowRecord* rec = windows->record_of_view(view)) {
      rec->listening.clear();  // a new document has no listeners yet
      rec->close_pending = false;
      rec->closing = false;  // nor a close it holds back (a window hidden for one stays hidden)
      windows->body_calls.page_left(*rec);
    }
  }
  if ((event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) && windows->hooks.page_load) {
    windows->hooks.page_load(windows->hooks.shell, ctx->label);
  }
}

// Only the application's own pages are shown; web links open in the system browser when the
// user follows them, and every other navigation is dropped.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_page(uri) || uri == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  const bool web =
      uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
  if (web && (webkit_navigation_action_is_user_gesture(action) ||
              webkit_navigation_action_get_navigation_type(action) ==
                  WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri.c_str(),
                           GDK_CURRENT_TIME, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  WindowRecord* rec = ctx->windows->record(ctx->label);
  if (!rec) return FALSE;
  ctx->windows->bridge.on_script_message(rec->view, message, reply);
  return TRUE;
}

void free_signal_context(gpointer data, GClosure*) { delete static_cast<SignalContext*>(data); }

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // asked for
  auto* ctx = static_cast<SignalContext*>(data);
  if (WindowRecord* rec = ctx->windows->record(ctx->label)) ctx->windows->page_ended(*rec, reason);
}

// Counts a page command as running for as long as it lives (see Windows::command_started).
class RunningCommand {
 public:
  RunningCommand(std::weak_ptr<Windows> windows, std::string label)
      : windows_(std::move(windows)), label_(std::move(label)) {}
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  // Handlers let go of their answers on their own threads; the count is the main thread's.
  ~RunningCommand() {
    auto windows = windows_.lock();
    if (!windows) return;
    windows->main.post([weak = std::move(windows_), label = std::move(label_)](bool run) {
      auto w = weak.lock();
      if (!run || !w) return;
      if (auto it = w->commands_running.find(label);
          it != w->commands_running.end() && --it->second <= 0)
        w->commands_running.erase(it);
      w->close_if_done(label);
    });
  }

 private:
  std::weak_ptr<Windows> windows_;
  std::string label_;
};

// Kept for a move the page may ask for: the window manager wants the press that started it. The
// press goes on to the page either way.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto* ctx = static_cast<SignalContext*>(data);
  if (WindowRecord* rec = ctx->windows->record(ctx->label))
    rec->last_press = ButtonPress{event->x_root, event->y_root, event->time};
  return FALSE;
}

// WebKitGTK (2.50, GTK 3) paints a page kept in shared memory or in a mapped buffer with the
// picture turned upside down but the redrawn rectangle not, so a redraw of part of the view lands
// in the mirrored part and the part asked for stays blank. Without a compositor the X server asks
// for such redraws whenever part of the window is uncovered (a closed menu, a window moved away,
// a window manager's new frame); the whole view, which the flip maps onto itself, is drawn again
// right after. WebKit's own frames redraw the whole view, so they cost nothing more.
gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer) {
  GdkRectangle clip;
  if (gdk_cairo_get_clip_rectangle(cr, &clip) &&
      (clip.x > 0 || clip.y > 0 || clip.x + clip.width < gtk_widget_get_allocated_width(view) ||
       clip.y + clip.height < gtk_widget_get_allocated_height(view)))
    gtk_widget_queue_draw(view);
  return FALSE;
}

// Places a window about to be shown (its size the default size set) centred on `parent` when
// that is on the screen, inside the work area of the parent's monitor. Left to the window manager,
// a window with no position of its own lands wherever it likes, often the screen's top-left
// corner. GTK's own centring on a parent needs the window transient for it, which would keep it
// above the parent all the time.
void centre_on(GtkWindow* window, GtkWindow* parent) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(parent));
  if (!surface || !gtk_widget_get_mapped(GTK_WIDGET(parent))) return;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  // The window gets the parent's decorations; its frame is the inner size plus theirs.
  gint width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  width += frame.width - gdk_window_get_width(surface);
  height += frame.height - gdk_window_get_height(surface);
  GdkRectangle area = frame;
  if (GdkMonitor* monitor =
          gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface))
    gdk_monitor_get_workarea(monitor, &area);
  const gint x =
      std::max(area.x, std::min(frame.x + (frame.width - width) / 2, area.x + area.width - width));
  const gint y = std::max(
      area.y, std::min(frame.y + (frame.height - height) / 2, area.y + area.height - height));
  gtk_window_move(window, x, y);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages never open windows of their own
}

std::string bridge_script(std::string_view label) {
  std::string source = pel_gtk_bridge_script;
  source += "({\"label\": " + json::script_string_literal(label) +
            ", \"assetScheme\": " + json::script_string_literal(kAssetScheme) + "});\n";
  return source;
}

}  // namespace

// The bridge script, embedded from bridge.js at build time (NUL-terminated).
__asm__(
    ".section .rodata.pel_gtk_bridge_script,\"a\"\n"
    ".global pel_gtk_bridge_script\n"
    ".hidden pel_gtk_bridge_script\n"
    "pel_gtk_bridge_script:\n"
    ".incbin \"" PEL_BRIDGE_SCRIPT
    "\"\n"
    ".byte 0\n"
    ".previous\n");

std::expected<WindowRecord*, std::string> Windows::open_window(
    const manifest::WindowDefinition& def, GtkWindow* over) {
  if (record(def.label))
    return std::unexpected("a window labelled " + def.label + " exists already");
  auto rec = std::make_unique<WindowRecord>();
  rec->label = def.label;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  rec->window = GTK_WINDOW(window);
  gtk_window_set_title(rec->window, def.title ? def.title->c_str() : manifest.product_name.c_str());
  gtk_window_set_default_size(rec->window, static_cast<gint>(def.size.width),
                              static_cast<gint>(def.size.height));
  gtk_window_set_resizable(rec->window, def.resizable);
  gtk_window_set_decorated(rec->window, def.decorated);
  gtk_window_set_deletable(rec->window, def.closable);
  gtk_window_set_keep_above(rec->window, def.always_on_top);
  gtk_window_set_skip_taskbar_hint(rec->window, def.skip_taskbar);
  gtk_window_set_skip_pager_hint(rec->window, def.skip_taskbar);
  gtk_window_set_accept_focus(rec->window, def.focus);
  if (def.centered) gtk_window_set_position(rec->window, GTK_WIN_POS_CENTER);
  gtk_window_set_role(rec->window, def.label.c_str());

  base::gobject<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string script = bridge_script(def.label);
  const base::handle<WebKitUserScript, webkit_user_script_unref> user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), user_script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "pel",
                                                                         nullptr);
  g_signal_connect_data(content.get(), "script-message-with-reply-received::pel",
                        G_CALLBACK(on_page_message), new SignalContext{this, def.label},
                        free_signal_context, GConnectFlags(0));

  const base::gobject<WebKitSettings> settings(webkit_settings_new_with_settings(
      "enable-developer-extras", options.automation, "javascript-can-open-windows-automatically",
      FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr));
  static const bool composited = gpu_render_node_available();
  if (!composited) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  const bool automated = options.automation && def.label == "main";
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content.get(),
      "settings", settings.get(), "is-controlled-by-automation", automated, nullptr));
  rec->view = view;
  if (def.min_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<gint>(def.min_size->width),
                                static_cast<gint>(def.min_size->height));
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (def.decorated && !def.skip_taskbar) {
    rec->menu_bar = menu.new_bar();
    gtk_box_pack_start(GTK_BOX(box), rec->menu_bar, FALSE, FALSE, 0);
    gtk_window_add_accel_group(rec->window, menu.accel_group);
  }
  gtk_widget_insert_action_group(window, "app", G_ACTION_GROUP(menu.actions));
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  auto* ctx = new SignalContext{this, def.label};
  g_signal_connect_data(window, "delete-event", G_CALLBACK(on_delete_event), ctx, nullptr,
                        GConnectFlags(0));
  g_signal_connect_data(window, "focus-in-event", G_CALLBACK(on_focus_in), ctx, nullptr,
                        GConnectFlags(0));
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), ctx, free_signal_context,
                        GConnectFlags(0));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), ctx);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), ctx);
  g_signal_connect(view, "create", G_CALLBACK(on_create), ctx);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), ctx);
  g_signal_connect(view, "draw", G_CALLBACK(on_view_draw), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ctx);

  gtk_widget_show_all(box);
  if (rec->menu_bar) {
    // The size is the page's (inner) size; the menu bar comes on top of it. The bar may still be
    // empty here (the menu is installed by the setup hook), so a bar with one item is measured.
    static const gint menu_height = [] {
      const base::gobject<GtkWidget> bar(GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new())));
      gtk_menu_shell_append(GTK_MENU_SHELL(bar.get()), gtk_menu_item_new_with_label("Pel Loma"));
      gtk_widget_show_all(bar.get());
      gint height = 0;
      gtk_widget_get_preferred_height(bar.get(), nullptr, &height);
      gtk_widget_destroy(bar.get());
      return height;
    }();
    gtk_window_set_default_size(rec->window, static_cast<gint>(def.size.width),
                                static_cast<gint>(def.size.height) + menu_height);
  }
  WindowRecord* raw = rec.get();
  records.emplace(def.label, std::move(rec));
  {
    std::lock_guard lock(handles_mutex);
    handles[def.label] = std::make_shared<GtkWindowHandle>(lifetime.weak(*this), def.label);
  }
  const std::string uri = std::string(kAppScheme) + "://localhost/" + def.page;
  webkit_web_view_load_uri(view, uri.c_str());
  if (over) centre_on(raw->window, over);
  if (def.visible) gtk_window_present(raw->window);
  return raw;
}

void Windows::window_destroyed(const std::string& label) {
  {
    std::lock_guard lock(handles_mutex);
    handles.erase(label);
  }
  if (WindowRecord* rec = record(label); rec && rec->close_bound != 0)
    g_source_remove(rec->close_bound);
  records.erase(label);
  if (last_active == label) last_active.clear();
  // The application ends with its last window.
  if (records.empty()) {
    quitting = true;
    main.quit();
  }
}

namespace {

// The page's close listeners run; an unattended close tells them that nobody will answer.
void run_close_listeners(WebKitWebView* view, bool unattended) {
  webkit_web_view_evaluate_javascript(
      view,
      unattended ? "window.__PEL__ && window.__PEL__.__closeRequested({unattended: true})"
                 : "window.__PEL__ && window.__PEL__.__closeRequested()",
      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

bool Windows::hold_back_close(WindowRecord& rec, bool unattended) {
  auto it = rec.listening.find("pel://close-requested");
  const bool listened = it != rec.listening.end() && it->second > 0;
  // The page is finishing the close it held back (saving, say), or its commands are.
  if (rec.closing || rec.page_gone) {
    hide_for_close(rec);
    // It may be waiting for the user's answer to a question, which will not come.
    if (unattended && listened && !rec.page_gone) run_close_listeners(rec.view, true);
    return true;
  }
  if (!listened) return false;  // nobody holds it back
  // The page decides: its close listeners run, then it answers whether the close goes on.
  rec.close_pending = true;
  run_close_listeners(rec.view, unattended);
  return true;
}

void Windows::hide_for_close(WindowRecord& rec) {
  // The user sees the window go as asked; the page goes on, since ending it would drop what it
  // is finishing.
  gtk_widget_hide(GTK_WIDGET(rec.window));
  if (rec.close_bound != 0) return;
  const auto bound = static_cast<guint>(options.close_bound.count());  // in ms
  rec.close_bound = g_timeout_add_full(
      G_PRIORITY_DEFAULT, bound,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<SignalContext*>(data);
        if (WindowRecord* r = c->windows->record(c->label)) {
          r->close_bound = 0;
          platform::log_line("[Shell] The page of window " + c->label +
                             " did not finish closing in time; the window closes without it");
          gtk_widget_destroy(GTK_WIDGET(r->window));
        }
        return G_SOURCE_REMOVE;
      },
      new SignalContext{this, rec.label},
      [](gpointer data) { delete static_cast<SignalContext*>(data); });
}

void Windows::withdraw_close(WindowRecord& rec) {
  if (!rec.closing || rec.page_gone) return;
  rec.closing = false;
  if (rec.close_bound != 0) {
    g_source_remove(rec.close_bound);
    rec.close_bound = 0;
  }
  // A second start shows this program again instead of waiting for its end. A quit signal's own
  // bound (GtkShell) ends the program all the same.
  quitting = false;
}

void Windows::request_close(WindowRecord& rec, bool defer, bool unattended) {
  // The same path as the window manager's close button (which GTK ignores for a window that was
  // never shown), so page listeners run first.
  if (hold_back_close(rec, unattended)) return;
  if (!defer) {
    gtk_widget_destroy(GTK_WIDGET(rec.window));
    return;
  }
  destroy_later(rec.label);
}

void Windows::destroy_later(const std::string& label) {
  if (WindowRecord* rec = record(label)) rec->destroy_queued = true;
  // Called from inside a web view's own signal, which must not destroy the view under it.
  auto* ctx = new SignalContext{this, label};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<SignalContext*>(data);
        if (WindowRecord* r = c->windows->record(c->label))
          gtk_widget_destroy(GTK_WIDGET(r->window));
        return G_SOURCE_REMOVE;
      },
      ctx, [](gpointer data) { delete static_cast<SignalContext*>(data); });
}

void Windows::after_seconds(guint seconds, std::string label,
                            std::function<void(WindowRecord&)> work) {
  struct Wait {
    std::weak_ptr<Windows> windows;
    std::string label;
    std::function<void(WindowRecord&)> work;
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, seconds,
      +[](gpointer data) -> gboolean {
        auto* wait = static_cast<Wait*>(data);
        // Locked, the pointer keeps the whole shell alive while the work runs.
        auto windows = wait->windows.lock();
        if (WindowRecord* rec = windows ? windows->record(wait->label) : nullptr) wait->work(*rec);
        return G_SOURCE_REMOVE;
      },
      new Wait{lifetime.weak(*this), std::move(label), std::move(work)},
      +[](gpointer data) { delete static_cast<Wait*>(data); });
}

void Windows::deliver_event(WindowRecord& rec, std::string_view event,
                            std::string_view payload_json) {
  auto it = rec.listening.find(std::string(event));
  if (it == rec.listening.end() || it->second <= 0) return;
  // Both values enter the script as JSON string literals; the page parses the payload itself.
  const std::string script = "window.__PEL__ && window.__PEL__.__deliver(" +
                             json::script_string_literal(event) + ", " +
                             json::script_string_literal(payload_json) + ")";
  webkit_web_view_evaluate_javascript(rec.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void Windows::begin_move(WindowRecord& rec) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(rec.window));
  if (!surface) return;
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  if (!pointer) return;
  // The page's answer comes a moment after the press; a move asked for after the release would
  // leave the window stuck to the pointer.
  GdkModifierType buttons{};
  gdk_device_get_state(pointer, surface, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const ButtonPress press = rec.last_press.value_or(ButtonPress{double(x), double(y)});
  gtk_window_begin_move_drag(rec.window, GDK_BUTTON_PRIMARY, static_cast<gint>(press.root_x),
                             static_cast<gint>(press.root_y), press.time);
}

void Windows::toggle_maximize(WindowRecord& rec) {
  if (!gtk_window_get_resizable(rec.window)) return;
  if (gtk_window_is_maximized(rec.window)) {
    gtk_window_unmaximize(rec.window);
  } else {
    gtk_window_maximize(rec.window);
  }
}

void Windows::quit_all(bool unattended) {
  quitting = true;
  std::vector<WindowRecord*> open;
  for (auto& [label, rec] : records) open.push_back(rec.get());
  if (open.empty()) main.quit();
  for (WindowRecord* rec : open) request_close(*rec, /*defer=*/true, unattended);
}

bool Windows::ending() const {
  if (quitting) return true;
  if (records.empty()) return false;  // none opened yet
  return std::ranges::all_of(records, [](const auto& entry) {
    const WindowRecord& r = *entry.second;
    return r.close_pending || r.closing || r.close_bound != 0 || r.page_gone || r.destroy_queued;
  });
}

std::shared_ptr<void> Windows::command_started(const std::string& label) {
  ++commands_running[label];
  return std::make_shared<RunningCommand>(lifetime.weak(*this), label);
}

void Windows::page_ended(WindowRecord& rec, WebKitWebProcessTerminationReason reason) {
  if (rec.destroy_queued) return;  // it goes anyway
  const std::string why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory";
  if (!quitting && !rec.close_pending && !rec.closing && rec.close_bound == 0) {
    // A crash, or memory pressure: the window would stay blank.
    platform::log_line("[Shell] The page of window " + rec.label + " ended (" + why +
                       "); reloading");
    webkit_web_view_reload(rec.view);
    return;
  }
  // A logout signals the program and its web processes at once: a page loaded again now would
  // only hold the end up, and has nothing of the old one's. What the old one handed over (its
  // last save, say) is finished first.
  platform::log_line("[Shell] The page of window " + rec.label + " ended (" + why +
                     ") while closing; the window closes once its commands have finished");
  rec.page_gone = true;
  rec.close_pending = false;
  rec.closing = false;
  rec.listening.clear();
  hide_for_close(rec);
  close_if_done(rec.label);
}

void Windows::close_if_done(std::string_view label) {
  WindowRecord* rec = record(label);
  if (!rec || !rec->page_gone || rec->destroy_queued) return;
  if (commands_running.contains(label)) return;
  if (rec->calls.body_call && rec->calls.body_call->arriving) return;  // being read and run
  destroy_later(rec->label);
}

}  // namespace pel::shells
