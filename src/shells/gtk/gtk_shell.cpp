// The shell itself: its hooks, running the main loop (windows, menu, schemes), the menu bar's
// calls, events to the pages, and restart.

#include "shells/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "platform/program_folder.hpp"
#include "shells/gtk/gtk_core.hpp"
#include "shells/gtk/gtk_icons.hpp"
#include "shells/gtk/gtk_window_handle.hpp"

namespace pel::shells {

GtkShell::GtkShell(manifest::ApplicationManifest manifest, GtkShellOptions options)
    : core_(std::make_shared<Core>(*this, std::move(manifest), std::move(options))) {
  core_->lifetime.shell_ = core_;
}

GtkShell::~GtkShell() = default;

void GtkShell::set_setup_hook(platform::SetupHook hook) { core_->hooks.setup = std::move(hook); }
void GtkShell::set_page_load_hook(platform::PageLoadHook hook) {
  core_->hooks.page_load = std::move(hook);
}
void GtkShell::set_command_handler(platform::CommandHandler handler) {
  core_->hooks.command = std::move(handler);
}
void GtkShell::set_menu_handler(platform::MenuHandler handler) {
  core_->hooks.menu = std::move(handler);
}

namespace {

// The web process's memory limit for its pressure handling (see run()), in MB: it frees caches
// from a third of it on, everything it can from half of it; it is never ended for it.
constexpr guint kWebMemoryLimitMb = 1536;
// How often the web process measures itself against that limit, in s: WebKit's own interval. Each
// measurement reads the process's whole /proc/self/smaps on the page's thread, which with a
// library of 100,000 items (a process of about 1 GB) holds the page for 60 to 100 ms; every 5 s,
// one edit in four or five had that pause in it.
constexpr double kWebMemoryPollS = 30.0;

std::filesystem::path default_web_data_dir(const std::string& identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / identifier / "webkit";
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* core = static_cast<GtkShell::Core*>(data);
  const base::handle<WebKitApplicationInfo, webkit_application_info_unref> info(
      webkit_application_info_new());
  webkit_application_info_set_name(info.get(), core->manifest.product_name.c_str());
  const auto& v = core->manifest.version;
  webkit_application_info_set_version(info.get(), static_cast<guint64>(v.major),
                                      static_cast<guint64>(v.minor), static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     auto* c = static_cast<GtkShell::Core*>(d);
                     WindowRecord* rec = c->windows.record("main");
                     return rec ? rec->view : nullptr;
                   }),
                   core);
}

struct QuitSignal {
  GtkShell::Core* core;
  const char* name;
};

// The signals a session sends at logout (SIGTERM), a terminal at Ctrl+C (SIGINT) and when it goes
// (SIGHUP), taken on the main loop, where a quit request can run.
std::vector<guint> watch_quit_signals(GtkShell::Core& core) {
  std::vector<guint> sources;
  for (const auto& [signum, name] :
       {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
    sources.push_back(g_unix_signal_add_full(
        G_PRIORITY_HIGH, signum,
        [](gpointer data) -> gboolean {
          const auto* quit = static_cast<QuitSignal*>(data);
          quit->core->quit_within_bound(quit->name);
          return G_SOURCE_CONTINUE;
        },
        new QuitSignal{&core, name}, [](gpointer data) { delete static_cast<QuitSignal*>(data); }));
  }
  return sources;
}

}  // namespace

void GtkShell::Core::quit_within_bound(std::string_view why) {
  platform::log_line("[Shell] " + std::string(why) + ": quitting once the windows have closed");
  if (quit_bound == 0 && main.loop) {
    quit_bound = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(options.close_bound.count()),  // in ms
        [](gpointer data) -> gboolean {
          auto* core = static_cast<Core*>(data);
          core->quit_bound = 0;
          platform::log_line(
              "[Shell] The windows did not finish closing in time; quitting without them");
          core->main.quit();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  windows.quit_all(/*unattended=*/true);
}

std::expected<int, platform::RunError> GtkShell::run() {
  Core& c = *core_;
  // The windows' class (WM_CLASS) and the Wayland application id: the application identifier,
  // which names the desktop entry too, so the desktop matches windows to it.
  g_set_prgname(c.manifest.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(
        platform::RunError{platform::RunError::Kind::Shell, "cannot open a display for GTK"});
  }
  gdk_set_program_class(c.manifest.identifier.c_str());  // gtk_init sets its own
  // Before anything is opened: a second start neither shows a window nor touches the library.
  c.instance.is_ending = [&c] { return c.windows.ending(); };
  c.instance.on_session_end = [&c] { c.quit_within_bound("The session is ending"); };
  if (const auto claimed = c.instance.claim(); claimed != InstanceClaim::Outcome::First) {
    (void)c.instance.application.release();  // as at the end of run(), below
    return claimed == InstanceClaim::Outcome::TimedOut ? 1 : 0;
  }
  // Over the bus connection of the claim; without it (shells of tests) GTK's appearance stays.
  if (c.instance.application)
    c.appearance = follow_desktop_appearance(
        g_application_get_dbus_connection(G_APPLICATION(c.instance.application.get())));
  c.main.open();

  const std::filesystem::path data_dir = c.options.web_data_dir.empty()
                                             ? default_web_data_dir(c.manifest.identifier)
                                             : c.options.web_data_dir;
  base::gobject<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (data_dir / "data").c_str(),
      "base-cache-directory", (data_dir / "cache").c_str(), nullptr)));
  // The web process keeps what it decoded (every preview a scroll through the library showed)
  // as long as it has room: by default the machine's memory, so a long session's page process
  // grew past 3 GB. The pages are local, so the smallest cache costs little; and the process
  // frees what it can once it passes a third of the limit, at the latest after the interval.
  const auto free_pressure = [](WebKitMemoryPressureSettings* s) {
    webkit_memory_pressure_settings_free(s);
  };
  const std::unique_ptr<WebKitMemoryPressureSettings, decltype(free_pressure)> pressure(
      webkit_memory_pressure_settings_new(), free_pressure);
  webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kWebMemoryLimitMb);
  webkit_memory_pressure_settings_set_poll_interval(pressure.get(), kWebMemoryPollS);
  c.windows.context.reset(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(),
                   "memory-pressure-settings", pressure.get(), nullptr)));
  webkit_web_context_set_cache_model(c.windows.context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  c.schemes.register_on(c.windows.context.get());
  if (c.options.automation) {
    webkit_web_context_set_automation_allowed(c.windows.context.get(), TRUE);
    g_signal_connect(c.windows.context.get(), "automation-started",
                     G_CALLBACK(on_automation_started), &c);
  }

  if (auto icons = icon_set(c.manifest.default_window_icon)) {
    gtk_window_set_default_icon_list(icons->list());
  }
  c.menu.init();

  // Windows and the setup hook once the loop runs, as pages expect a running loop.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* core = static_cast<Core*>(data);
        for (const auto& def : core->manifest.windows) {
          if (auto opened = core->windows.open_window(def); !opened) {
            core->run_error =
                platform::RunError{platform::RunError::Kind::Shell,
                                   "cannot create window " + def.label + ": " + opened.error()};
            g_main_loop_quit(core->main.loop.get());
            return G_SOURCE_REMOVE;
          }
        }
        if (core->hooks.setup) {
          if (auto ok = core->hooks.setup(core->hooks.shell); !ok) {
            core->run_error = platform::RunError{platform::RunError::Kind::Setup, ok.error()};
            g_main_loop_quit(core->main.loop.get());
          }
        }
        return G_SOURCE_REMOVE;
      },
      &c, nullptr);

  // Until the loop ends; afterwards the signals end the process as they normally do.
  const std::vector<guint> quit_signals =
      c.options.quit_on_signals ? watch_quit_signals(c) : std::vector<guint>();

  g_main_loop_run(c.main.loop.get());
  c.windows.quitting = true;  // whatever ended the loop; a second start now waits for the end

  for (guint source : quit_signals) g_source_remove(source);
  if (c.quit_bound != 0) {
    g_source_remove(c.quit_bound);
    c.quit_bound = 0;
  }
  c.main.close();
  // Closing what is left lets the web processes end before the process does.
  std::vector<GtkWindow*> left;
  for (auto& [label, rec] : c.windows.records) left.push_back(rec->window);
  for (GtkWindow* w : left) gtk_widget_destroy(GTK_WIDGET(w));
  c.windows.context.reset();  // on the main thread, as WebKit wants; the views had their own
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  c.main.loop.reset();
  c.appearance.reset();
  c.instance.lock.reset();
  // Everything is saved: a logout waiting for the program goes on.
  c.instance.release_session();
  // GLib offers no way to unregister an application outside g_application_run() and warns when
  // one is disposed while registered; the process is ending, so the object is let go as it is.
  (void)c.instance.application.release();
  if (c.run_error) return std::unexpected(*c.run_error);
  return 0;
}

std::shared_ptr<platform::Window> GtkShell::window(std::string_view label) {
  return core_->windows.handle(label);
}

std::expected<std::shared_ptr<platform::Window>, std::string> GtkShell::create_window(
    const platform::WindowConfig& config) {
  manifest::WindowDefinition def;
  def.label = config.label;
  def.page = config.page;
  def.title = config.title;
  def.size = config.inner_size;
  def.min_size = config.min_inner_size;
  using Answer = std::expected<std::shared_ptr<platform::Window>, std::string>;
  return core_->main.on_main<Answer>(
      [&]() -> Answer {
        // Opened from the main window (its menu or its page), it opens over it.
        WindowRecord* main = core_->windows.record("main");
        auto opened = core_->windows.open_window(def, main ? main->window : nullptr);
        if (!opened) return std::unexpected(opened.error());
        return std::shared_ptr<platform::Window>(core_->windows.handle(def.label));
      },
      std::unexpected("the event loop is not running"));
}

platform::ShellResult GtkShell::emit(std::string_view event, std::string payload_json) {
  std::string name(event);
  std::weak_ptr<Core> weak = core_;
  const bool queued =
      core_->main.post([weak, name = std::move(name), payload = std::move(payload_json)](bool run) {
        auto core = weak.lock();
        if (!run || !core) return;
        for (auto& [label, rec] : core->windows.records)
          core->windows.deliver_event(*rec, name, payload);
      });
  if (!queued) return std::unexpected("the event loop is not running");
  return {};
}

void GtkShell::dispatch(std::function<void()> task) {
  core_->main.post([task = std::move(task)](bool run) {
    if (run) task();
  });
}

bool GtkShell::on_main_thread() const { return core_->main.is_main_thread(); }

void GtkShell::quit() {
  std::weak_ptr<Core> weak = core_;
  core_->main.post([weak](bool run) {
    if (auto core = weak.lock(); core && run) core->windows.quit_all();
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
  // The program's file where it was found at start: after an update has replaced the program
  // folder, /proc/self/exe is the replaced file and would start the old version again.
  const std::filesystem::path& program = platform::program_path();
  if (!program.empty() && ::access(program.c_str(), X_OK) == 0) execv(program.c_str(), argv.data());
  execv("/proc/self/exe", argv.data());
  platform::log_line(std::string("[Shell] Restart failed: ") + g_strerror(errno));
  _exit(1);
}

}  // namespace

void GtkShell::restart() {
  std::weak_ptr<Core> weak = core_;
  auto restart_now = [weak] {
    if (auto core = weak.lock()) {
      // Destroying the windows lets the web processes write local storage before they end.
      std::vector<GtkWindow*> open;
      for (auto& [label, rec] : core->windows.records) open.push_back(rec->window);
      for (GtkWindow* w : open) gtk_widget_destroy(GTK_WIDGET(w));
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    }
    exec_self();
  };
  if (on_main_thread()) restart_now();
  if (!core_->main.post([restart_now](bool) { restart_now(); })) exec_self();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the process is replaced
}

platform::ShellResult GtkShell::set_menu(const platform::MenuBar& bar) {
  return core_->main.on_main<platform::ShellResult>(
      [&] { return core_->menu.install(bar); }, std::unexpected("the event loop is not running"));
}

bool GtkShell::has_menu() {
  std::lock_guard lock(core_->menu.states_mutex);
  return core_->menu.installed;
}

std::optional<platform::MenuItemState> GtkShell::menu_item(std::string_view id) {
  std::lock_guard lock(core_->menu.states_mutex);
  auto it = core_->menu.states.find(id);
  if (it == core_->menu.states.end()) return std::nullopt;
  return it->second;
}

std::expected<bool, std::string> GtkShell::set_menu_item_enabled(std::string_view id,
                                                                 bool enabled) {
  std::string item(id);
  using Answer = std::expected<bool, std::string>;
  return core_->main.on_main<Answer>(
      [&]() -> Answer {
        {
          std::lock_guard lock(core_->menu.states_mutex);
          auto it = core_->menu.states.find(item);
          if (it == core_->menu.states.end()) return false;
          it->second.enabled = enabled;
        }
        GAction* action =
            g_action_map_lookup_action(G_ACTION_MAP(core_->menu.actions), ("menu." + item).c_str());
        if (!action) return std::unexpected("menu item " + item + " has no action");
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
        return true;
      },
      std::unexpected("the event loop is not running"));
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
                                         ? platform::program_folder() / "resources"
                                         : core_->options.resource_dir;
  return base / rel;
}

platform::ShellResult GtkShell::run_on_main(std::function<platform::ShellResult()> action) {
  return core_->main.on_main<platform::ShellResult>(
      std::move(action), std::unexpected("the event loop is not running"));
}

WebKitWebView* GtkShell::web_view(std::string_view label) {
  WindowRecord* rec = core_->windows.record(label);
  return rec ? rec->view : nullptr;
}

std::unique_ptr<platform::Shell> make_gtk_shell(manifest::ApplicationManifest manifest,
                                                GtkShellOptions options) {
  return std::make_unique<GtkShell>(std::move(manifest), std::move(options));
}

}  // namespace pel::shells
