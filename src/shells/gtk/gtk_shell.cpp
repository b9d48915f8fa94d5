#include "shells/gtk/gtk_shell.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "json/script_literal.hpp"
#include "platform/log.hpp"
#include "shells/gtk/gtk_core.hpp"

extern "C" const char pel_gtk_bridge_script[];

namespace pel::platform {

using gtk::GObjectPtr;

// ---------------------------------------------------------------------------------------------
// The main-thread queue.

bool GtkShell::Core::post(std::function<void(bool)> task) {
  std::lock_guard lock(queue_mutex);
  if (!loop_running) return false;
  queue.push_back(std::move(task));
  if (!wake_scheduled) {
    wake_scheduled = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          static_cast<Core*>(data)->drain_queue(true);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return true;
}

void GtkShell::Core::drain_queue(bool run) {
  for (;;) {
    std::deque<std::function<void(bool)>> tasks;
    {
      std::lock_guard lock(queue_mutex);
      tasks.swap(queue);
      if (tasks.empty()) {
        wake_scheduled = false;
        return;
      }
    }
    for (auto& task : tasks) task(run);
  }
}

// ---------------------------------------------------------------------------------------------
// Helpers shared by the shell's files.

bool is_app_page(std::string_view uri) {
  const std::string prefix = std::string(kAppScheme) + "://localhost/";
  return uri.starts_with(prefix) || uri == std::string(kAppScheme) + "://localhost";
}

// ---------------------------------------------------------------------------------------------
// Windows.

WindowRecord* GtkShell::Core::record(std::string_view label) {
  auto it = records.find(label);
  return it == records.end() ? nullptr : it->second.get();
}

WindowRecord* GtkShell::Core::record_of_view(WebKitWebView* view) {
  for (auto& [label, rec] : records) {
    if (rec->view == view) return rec.get();
  }
  return nullptr;
}

namespace {

struct SignalContext {
  GtkShell::Core* core;
  std::string label;
};

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  WindowRecord* rec = ctx->core->record(ctx->label);
  return rec && ctx->core->hold_back_close(*rec);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  ctx->core->window_destroyed(ctx->label);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  ctx->core->last_active = ctx->label;
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* ctx = static_cast<SignalContext*>(data);
  GtkShell::Core* core = ctx->core;
  if (event == WEBKIT_LOAD_STARTED) {
    if (WindowRecord* rec = core->record_of_view(view)) {
      rec->listening.clear();  // a new document has no listeners yet
      rec->close_pending = false;
    }
  }
  if ((event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) && core->page_load_hook) {
    core->page_load_hook(core->shell, ctx->label);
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
  WindowRecord* rec = ctx->core->record(ctx->label);
  if (!rec) return FALSE;
  ctx->core->on_script_message(rec->view, message, reply);
  return TRUE;
}

void free_signal_context(gpointer data, GClosure*) { delete static_cast<SignalContext*>(data); }

// A page whose web process ended (a crash, memory pressure) would stay blank; it is loaded again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // asked for
  auto* ctx = static_cast<SignalContext*>(data);
  log_line("[Shell] The page of window " + ctx->label + " ended (" +
           (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") + "); reloading");
  webkit_web_view_reload(view);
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

std::expected<WindowRecord*, std::string> GtkShell::Core::open_window(
    const manifest::WindowDefinition& def) {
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

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string script = bridge_script(def.label);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "pel",
                                                                         nullptr);
  g_signal_connect_data(content.get(), "script-message-with-reply-received::pel",
                        G_CALLBACK(on_page_message), new SignalContext{this, def.label},
                        free_signal_context, GConnectFlags(0));

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options.automation, "javascript-can-open-windows-automatically",
      FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  const bool automated = options.automation && def.label == "main";
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
      "settings", settings, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(settings);
  rec->view = view;
  if (def.min_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<gint>(def.min_size->width),
                                static_cast<gint>(def.min_size->height));
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (def.decorated && !def.skip_taskbar) {
    rec->menu_bar = new_menu_bar();
    gtk_box_pack_start(GTK_BOX(box), rec->menu_bar, FALSE, FALSE, 0);
    gtk_window_add_accel_group(rec->window, accel_group);
  }
  gtk_widget_insert_action_group(window, "app", G_ACTION_GROUP(actions));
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
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ctx);

  gtk_widget_show_all(box);
  if (rec->menu_bar) {
    // The size is the page's (inner) size; the menu bar comes on top of it. The bar may still be
    // empty here (the menu is installed by the setup hook), so a bar with one item is measured.
    static const gint menu_height = [] {
      GtkWidget* bar = gtk_menu_bar_new();
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_label("Pel Loma"));
      g_object_ref_sink(bar);
      gtk_widget_show_all(bar);
      gint height = 0;
      gtk_widget_get_preferred_height(bar, nullptr, &height);
      gtk_widget_destroy(bar);
      g_object_unref(bar);
      return height;
    }();
    gtk_window_set_default_size(rec->window, static_cast<gint>(def.size.width),
                                static_cast<gint>(def.size.height) + menu_height);
  }
  WindowRecord* raw = rec.get();
  records.emplace(def.label, std::move(rec));
  {
    std::lock_guard lock(handles_mutex);
    handles[def.label] = std::make_shared<GtkWindowHandle>(weak_from_this(), def.label);
  }
  const std::string uri = std::string(kAppScheme) + "://localhost/" + def.page;
  webkit_web_view_load_uri(view, uri.c_str());
  if (def.visible) gtk_window_present(raw->window);
  return raw;
}

void GtkShell::Core::window_destroyed(const std::string& label) {
  {
    std::lock_guard lock(handles_mutex);
    handles.erase(label);
  }
  records.erase(label);
  if (last_active == label) last_active.clear();
  // The application ends with its last window.
  if (records.empty() && loop) g_main_loop_quit(loop);
}

bool GtkShell::Core::hold_back_close(WindowRecord& rec) {
  auto it = rec.listening.find("pel://close-requested");
  if (it == rec.listening.end() || it->second <= 0) return false;  // nobody holds it back
  // The page decides: its close listeners run, then it answers whether the close goes on.
  rec.close_pending = true;
  webkit_web_view_evaluate_javascript(rec.view,
                                      "window.__PEL__ && window.__PEL__.__closeRequested()", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

void GtkShell::Core::request_close(WindowRecord& rec, bool defer) {
  // The same path as the window manager's close button (which GTK ignores for a window that was
  // never shown), so page listeners run first.
  if (hold_back_close(rec)) return;
  if (!defer) {
    gtk_widget_destroy(GTK_WIDGET(rec.window));
    return;
  }
  destroy_later(rec.label);
}

void GtkShell::Core::destroy_later(const std::string& label) {
  // Called from inside a web view's own signal, which must not destroy the view under it.
  auto* ctx = new SignalContext{this, label};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<SignalContext*>(data);
        if (WindowRecord* r = c->core->record(c->label)) gtk_widget_destroy(GTK_WIDGET(r->window));
        return G_SOURCE_REMOVE;
      },
      ctx, [](gpointer data) { delete static_cast<SignalContext*>(data); });
}

void GtkShell::Core::deliver_event(WindowRecord& rec, std::string_view event,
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

void GtkShell::Core::quit_all() {
  std::vector<WindowRecord*> open;
  for (auto& [label, rec] : records) open.push_back(rec.get());
  if (open.empty() && loop) g_main_loop_quit(loop);
  for (WindowRecord* rec : open) request_close(*rec, /*defer=*/true);
}

// ---------------------------------------------------------------------------------------------
// Window requests.

ShellResult GtkWindowHandle::request(std::function<ShellResult(WindowRecord&)> action) {
  auto core = core_.lock();
  if (!core) return std::unexpected("the shell has ended");
  return core->on_main<ShellResult>(
      [&]() -> ShellResult {
        WindowRecord* rec = core->record(label_);
        if (!rec) return std::unexpected("window " + label_ + " is closed");
        return action(*rec);
      },
      std::unexpected("the event loop is not running"));
}

ShellResult GtkWindowHandle::show() {
  return request([](WindowRecord& rec) -> ShellResult {
    gtk_widget_show(GTK_WIDGET(rec.window));
    return {};
  });
}

ShellResult GtkWindowHandle::unminimize() {
  return request([](WindowRecord& rec) -> ShellResult {
    gtk_window_deiconify(rec.window);
    return {};
  });
}

ShellResult GtkWindowHandle::set_focus() {
  return request([](WindowRecord& rec) -> ShellResult {
    gtk_window_present(rec.window);
    gtk_widget_grab_focus(GTK_WIDGET(rec.view));
    return {};
  });
}

ShellResult GtkWindowHandle::close() {
  auto core = core_.lock();
  return request([&](WindowRecord& rec) -> ShellResult {
    core->request_close(rec);
    return {};
  });
}

ShellResult GtkWindowHandle::set_title(std::string_view title) {
  std::string text(title);
  return request([&](WindowRecord& rec) -> ShellResult {
    gtk_window_set_title(rec.window, text.c_str());
    return {};
  });
}

namespace {

std::expected<GObjectPtr<GdkPixbuf>, std::string> pixbuf_of(const Icon& icon) {
  const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) {
    return std::unexpected("invalid icon: " + std::to_string(icon.width) + " x " +
                           std::to_string(icon.height) + " pixels need " +
                           std::to_string(expected) + " bytes of RGBA, got " +
                           std::to_string(icon.rgba.size()));
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return GObjectPtr<GdkPixbuf>(pixbuf);
}

}  // namespace

ShellResult GtkWindowHandle::set_icon(const Icon& icon) {
  return request([&](WindowRecord& rec) -> ShellResult {
    auto pixbuf = pixbuf_of(icon);
    if (!pixbuf) return std::unexpected(pixbuf.error());
    gtk_window_set_icon(rec.window, pixbuf->get());
    return {};
  });
}

std::expected<bool, std::string> GtkWindowHandle::is_visible() {
  bool visible = false;
  auto done = request([&](WindowRecord& rec) -> ShellResult {
    visible = gtk_widget_get_visible(GTK_WIDGET(rec.window));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return visible;
}

// ---------------------------------------------------------------------------------------------
// The shell.

GtkShell::GtkShell(manifest::ApplicationManifest manifest, GtkShellOptions options)
    : core_(std::make_shared<Core>(*this, std::move(manifest), std::move(options))) {}

GtkShell::~GtkShell() = default;

void GtkShell::set_setup_hook(SetupHook hook) { core_->setup_hook = std::move(hook); }
void GtkShell::set_page_load_hook(PageLoadHook hook) { core_->page_load_hook = std::move(hook); }
void GtkShell::set_command_handler(CommandHandler handler) {
  core_->command_handler = std::move(handler);
}
void GtkShell::set_menu_handler(MenuHandler handler) { core_->menu_handler = std::move(handler); }

namespace {

std::filesystem::path default_web_data_dir(const std::string& identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / identifier / "webkit";
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* core = static_cast<GtkShell::Core*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, core->manifest.product_name.c_str());
  const auto& v = core->manifest.version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major),
                                      static_cast<guint64>(v.minor), static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     auto* c = static_cast<GtkShell::Core*>(d);
                     WindowRecord* rec = c->record("main");
                     return rec ? rec->view : nullptr;
                   }),
                   core);
}

}  // namespace

std::expected<int, RunError> GtkShell::run() {
  Core& c = *core_;
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(RunError{RunError::Kind::Shell, "cannot open a display for GTK"});
  }
  c.main_thread = std::this_thread::get_id();
  c.loop = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard lock(c.queue_mutex);
    c.loop_running = true;
  }

  const std::filesystem::path data_dir = c.options.web_data_dir.empty()
                                             ? default_web_data_dir(c.manifest.identifier)
                                             : c.options.web_data_dir;
  GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (data_dir / "data").c_str(),
      "base-cache-directory", (data_dir / "cache").c_str(), nullptr)));
  c.context = webkit_web_context_new_with_website_data_manager(data_manager.get());
  c.register_schemes();
  if (c.options.automation) {
    webkit_web_context_set_automation_allowed(c.context, TRUE);
    g_signal_connect(c.context, "automation-started", G_CALLBACK(on_automation_started), &c);
  }

  if (auto icon = pixbuf_of(c.manifest.default_window_icon)) {
    gtk_window_set_default_icon(icon->get());
  }
  c.init_menu();

  // Windows and the setup hook once the loop runs, as pages expect a running loop.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* core = static_cast<Core*>(data);
        for (const auto& def : core->manifest.windows) {
          if (auto opened = core->open_window(def); !opened) {
            core->run_error = RunError{RunError::Kind::Shell,
                                       "cannot create window " + def.label + ": " + opened.error()};
            g_main_loop_quit(core->loop);
            return G_SOURCE_REMOVE;
          }
        }
        if (core->setup_hook) {
          if (auto ok = core->setup_hook(core->shell); !ok) {
            core->run_error = RunError{RunError::Kind::Setup, ok.error()};
            g_main_loop_quit(core->loop);
          }
        }
        return G_SOURCE_REMOVE;
      },
      &c, nullptr);

  g_main_loop_run(c.loop);

  {
    std::lock_guard lock(c.queue_mutex);
    c.loop_running = false;
  }
  c.drain_queue(false);
  // Closing what is left lets the web processes end before the process does.
  std::vector<GtkWindow*> left;
  for (auto& [label, rec] : c.records) left.push_back(rec->window);
  for (GtkWindow* w : left) gtk_widget_destroy(GTK_WIDGET(w));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(c.loop);
  c.loop = nullptr;
  if (c.run_error) return std::unexpected(*c.run_error);
  return 0;
}

std::shared_ptr<Window> GtkShell::window(std::string_view label) {
  std::lock_guard lock(core_->handles_mutex);
  auto it = core_->handles.find(label);
  if (it == core_->handles.end()) return nullptr;
  return it->second;
}

std::expected<std::shared_ptr<Window>, std::string> GtkShell::create_window(
    const WindowConfig& config) {
  manifest::WindowDefinition def;
  def.label = config.label;
  def.page = config.page;
  def.title = config.title;
  def.size = config.inner_size;
  def.min_size = config.min_inner_size;
  using Answer = std::expected<std::shared_ptr<Window>, std::string>;
  return core_->on_main<Answer>(
      [&]() -> Answer {
        auto opened = core_->open_window(def);
        if (!opened) return std::unexpected(opened.error());
        std::lock_guard lock(core_->handles_mutex);
        return std::shared_ptr<Window>(core_->handles[def.label]);
      },
      std::unexpected("the event loop is not running"));
}

ShellResult GtkShell::emit(std::string_view event, std::string payload_json) {
  std::string name(event);
  std::weak_ptr<Core> weak = core_;
  const bool queued =
      core_->post([weak, name = std::move(name), payload = std::move(payload_json)](bool run) {
        auto core = weak.lock();
        if (!run || !core) return;
        for (auto& [label, rec] : core->records) core->deliver_event(*rec, name, payload);
      });
  if (!queued) return std::unexpected("the event loop is not running");
  return {};
}

void GtkShell::dispatch(std::function<void()> task) {
  core_->post([task = std::move(task)](bool run) {
    if (run) task();
  });
}

bool GtkShell::on_main_thread() const { return core_->is_main_thread(); }

void GtkShell::quit() {
  std::weak_ptr<Core> weak = core_;
  core_->post([weak](bool run) {
    if (auto core = weak.lock(); core && run) core->quit_all();
  });
}

namespace {

[[noreturn]] void exec_self() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string all = s.str();
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  log_line(std::string("[Shell] Restart failed: ") + g_strerror(errno));
  _exit(1);
}

}  // namespace

void GtkShell::restart() {
  std::weak_ptr<Core> weak = core_;
  auto restart_now = [weak] {
    if (auto core = weak.lock()) {
      // Destroying the windows lets the web processes write local storage before they end.
      std::vector<GtkWindow*> open;
      for (auto& [label, rec] : core->records) open.push_back(rec->window);
      for (GtkWindow* w : open) gtk_widget_destroy(GTK_WIDGET(w));
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    }
    exec_self();
  };
  if (on_main_thread()) restart_now();
  if (!core_->post([restart_now](bool) { restart_now(); })) exec_self();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the process is replaced
}

std::string GtkShell::version() const { return core_->manifest.version.to_string(); }

std::expected<std::filesystem::path, std::string> GtkShell::resolve_resource(
    std::string_view relative) const {
  const std::filesystem::path rel(relative);
  if (rel.empty() || rel.is_absolute()) {
    return std::unexpected("not a relative resource path: " + std::string(relative));
  }
  for (const auto& part : rel) {
    if (part == "..")
      return std::unexpected("resource path leaves the resource folder: " + std::string(relative));
  }
  const std::filesystem::path base = core_->options.resource_dir.empty()
                                         ? std::filesystem::path(PEL_RESOURCE_DIR)
                                         : core_->options.resource_dir;
  return base / rel;
}

ShellResult GtkShell::run_on_main(std::function<ShellResult()> action) {
  return core_->on_main<ShellResult>(std::move(action),
                                     std::unexpected("the event loop is not running"));
}

WebKitWebView* GtkShell::web_view(std::string_view label) {
  WindowRecord* rec = core_->record(label);
  return rec ? rec->view : nullptr;
}

std::unique_ptr<Shell> make_gtk_shell(manifest::ApplicationManifest manifest,
                                      GtkShellOptions options) {
  return std::make_unique<GtkShell>(std::move(manifest), std::move(options));
}

}  // namespace pel::platform
