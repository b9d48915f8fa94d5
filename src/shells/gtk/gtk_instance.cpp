// One program per library: run() claims the application id on the session bus before it opens
// anything. A second start finds the id taken and hands over: it calls the first program's
// HandOver method (this file's own interface beside the application's, at its object path) with
// its start-up notification id, so the window manager lets the first take the focus, and ends.
// A first program that is already ending answers that it cannot take it: the start would be lost
// with it, so the second waits for its name to go from the bus (its process has ended, and with
// it its lock and its last save) and claims the id again. A first program without the method (an
// older version) gets the application's `activate`, as before. Without a session bus the lock
// file keeps a second copy from starting.
//
// The claim also takes part in the desktop's session: a session manager that asks whether the
// session may end (a logout) has the program quit, and the logout waits, inhibited, until the
// pages have saved and the program has ended.

#include "shells/gtk/gtk_instance.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/gobject.hpp"
#include "platform/log.hpp"
#include "shells/gtk/gtk_hooks.hpp"

namespace pel::shells {

namespace {

// How long a second start waits for the answer to its hand-over, in ms.
constexpr int kHandOverCallMs = 10'000;
// Beyond the closing program's own bound (close_bound), how long a second start waits for it to
// end: the rest of its shutdown.
constexpr std::chrono::seconds kEndMargin{10};

std::string hand_over_interface(const manifest::ApplicationManifest& manifest) {
  return manifest.identifier + ".Instance";
}

std::string introspection(const std::string& interface) {
  return "<node><interface name='" + interface +
         "'><method name='HandOver'>"
         "<arg type='a{sv}' name='platform_data' direction='in'/>"
         "<arg type='b' name='taken' direction='out'/>"
         "</method></interface></node>";
}

void on_activate(GApplication*, gpointer data) {
  auto* instance = static_cast<InstanceClaim*>(data);
  if (instance->is_ending && instance->is_ending()) {
    // From a launcher that does not know HandOver: nothing can tell it to wait.
    platform::log_line("[Shell] A start was handed over while the program closes; it is not kept");
    return;
  }
  if (instance->options.single_instance.on_second_start)
    instance->options.single_instance.on_second_start(instance->hooks.shell);
}

void on_query_end(GtkApplication* application, gpointer data) {
  auto* instance = static_cast<InstanceClaim*>(data);
  // Asked for before the answer to the session manager goes out, so the logout waits.
  if (instance->logout_inhibit == 0)
    instance->logout_inhibit = gtk_application_inhibit(
        application, nullptr, GTK_APPLICATION_INHIBIT_LOGOUT, "Saving the library");
  if (instance->on_session_end) instance->on_session_end();
}

// HandOver(a{sv} platform_data) -> (b taken): the first program's side of a second start.
void on_hand_over_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
  auto* instance = static_cast<InstanceClaim*>(data);
  if (std::string_view(method) != "HandOver") {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
    return;
  }
  if (instance->is_ending && instance->is_ending()) {
    platform::log_line(
        "[Shell] Started again while closing: the new start waits for this program to end");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    return;
  }
  // The platform data as GApplication's own activation takes it: GTK passes the start-up
  // notification id on to the window that comes forward.
  GApplication* app = G_APPLICATION(instance->application.get());
  const base::gvariant platform_data(g_variant_get_child_value(parameters, 0));
  G_APPLICATION_GET_CLASS(app)->before_emit(app, platform_data.get());
  if (instance->options.single_instance.on_second_start)
    instance->options.single_instance.on_second_start(instance->hooks.shell);
  G_APPLICATION_GET_CLASS(app)->after_emit(app, platform_data.get());
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
}

constexpr GDBusInterfaceVTable kHandOverVTable = {on_hand_over_call, nullptr, nullptr, {}};

enum class HandOver { Taken, Ending, NotOffered };

// The second start's side: asks the program that holds the id to take this start.
HandOver hand_over(GApplication* app, const std::string& interface) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  G_APPLICATION_GET_CLASS(app)->add_platform_data(app, &data);
  GError* raw = nullptr;
  const base::gvariant reply(g_dbus_connection_call_sync(
      bus, g_application_get_application_id(app), g_application_get_dbus_object_path(app),
      interface.c_str(), "HandOver", g_variant_new("(a{sv})", &data), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverCallMs, nullptr, &raw));
  if (reply) {
    gboolean taken = FALSE;
    g_variant_get(reply.get(), "(b)", &taken);
    return taken ? HandOver::Taken : HandOver::Ending;
  }
  const base::gerror error(raw);
  if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
    return HandOver::NotOffered;
  // Gone meanwhile, or not answering: either way the id is free only once it has ended.
  return HandOver::Ending;
}

// Waits until nobody owns `name` on the bus; false when `until` came first. On a main context of
// its own, so that nothing else of the program runs meanwhile.
bool wait_until_unowned(GDBusConnection* bus, const std::string& name,
                        std::chrono::steady_clock::time_point until) {
  const base::handle<GMainContext, g_main_context_unref> context(g_main_context_new());
  const base::handle<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(context.get(), FALSE));
  struct Wait {
    GMainLoop* loop;
    bool gone = false;
  } wait{loop.get()};
  g_main_context_push_thread_default(context.get());
  const guint watch = g_bus_watch_name_on_connection(
      bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->gone = true;
        g_main_loop_quit(w->loop);
      },
      &wait, nullptr);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  const base::handle<GSource, g_source_unref> timer(
      g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(left.count(), 0))));
  g_source_set_callback(
      timer.get(),
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop.get(), nullptr);
  g_source_attach(timer.get(), context.get());
  g_main_loop_run(loop.get());
  g_source_destroy(timer.get());
  g_bus_unwatch_name(watch);
  g_main_context_pop_thread_default(context.get());
  return wait.gone;
}

}  // namespace

InstanceClaim::Outcome InstanceClaim::claim() {
  const auto& wanted = options.single_instance;
  if (wanted.application_id.empty()) return Outcome::First;
  if (!g_application_id_is_valid(wanted.application_id.c_str())) {
    platform::log_line("[Shell] Not a valid application id: " + wanted.application_id);
    return Outcome::First;
  }
  const std::string interface = hand_over_interface(manifest);
  std::optional<std::chrono::steady_clock::time_point> wait_until;
  bool on_bus = false;
  for (;;) {
    application.reset(
        gtk_application_new(wanted.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), this);
    // The session manager learns of the program at registration (GTK's start-up).
    g_object_set(application.get(), "register-session", TRUE, nullptr);
    g_signal_connect(application.get(), "query-end", G_CALLBACK(on_query_end), this);
    GApplication* app = G_APPLICATION(application.get());
    GError* raw = nullptr;
    // GIO registers without a session bus too (as a program of its own), with no connection.
    const bool registered = g_application_register(app, nullptr, &raw);
    on_bus = registered && g_application_get_dbus_connection(app) != nullptr;
    if (!registered) {
      const base::gerror error(raw);
      platform::log_line("[Shell] Could not register " + wanted.application_id +
                         " on the session bus: " + (error ? error->message : "unknown error"));
      break;
    }
    if (!g_application_get_is_remote(app)) break;
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    switch (hand_over(app, interface)) {
      case HandOver::Taken:
        return Outcome::HandedOver;
      case HandOver::NotOffered:
        g_application_activate(app);
        // The call is only queued; it has to leave before this process does.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        return Outcome::HandedOver;
      case HandOver::Ending:
        break;
    }
    if (!wait_until) {
      wait_until = std::chrono::steady_clock::now() + options.close_bound + kEndMargin;
      platform::log_line(manifest.product_name +
                         " is closing on this library; this start waits for it to end");
    }
    if (!wait_until_unowned(bus, wanted.application_id, *wait_until)) {
      platform::log_line(manifest.product_name + " did not finish closing on this library in " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            options.close_bound + kEndMargin)
                                            .count()) +
                         " s, so this start stops; start it again once it has ended");
      return Outcome::TimedOut;
    }
    // A registered application cannot be let go of (see the end of GtkShell::run); the next
    // claim is a new one.
    (void)application.release();
  }
  if (on_bus) {
    GApplication* app = G_APPLICATION(application.get());
    GError* raw = nullptr;
    const base::handle<GDBusNodeInfo, g_dbus_node_info_unref> node(
        g_dbus_node_info_new_for_xml(introspection(interface).c_str(), &raw));
    // Exported for the life of the process: until it has ended, a second start learns to wait.
    if (node)
      (void)g_dbus_connection_register_object(
          g_application_get_dbus_connection(app), g_application_get_dbus_object_path(app),
          node->interfaces[0], &kHandOverVTable, this, nullptr, &raw);
    if (raw) {
      const base::gerror error(raw);
      platform::log_line(std::string("[Shell] Second starts are handed over by activation only: ") +
                         error->message);
    }
  }
  // Held as well with a bus: a copy on another session bus may use the same library.
  if (!wanted.lock_file.empty()) {
    auto acquired = platform::InstanceLock::acquire(wanted.lock_file);
    if (acquired) {
      lock.emplace(std::move(*acquired));
    } else if (acquired.error().kind == platform::InstanceLock::Error::Kind::Held) {
      platform::log_line(manifest.product_name + " is already running on this library (it holds " +
                         wanted.lock_file.string() +
                         ") and only one copy runs at a time, so this one stops");
      return Outcome::Stopped;
    } else if (acquired.error().kind == platform::InstanceLock::Error::Kind::Blocked && !on_bus) {
      // Without the bus the lock is the only guard: a lock that cannot be taken may be one
      // that another copy holds.
      platform::log_line(manifest.product_name + " does not start: " + acquired.error().text +
                         ", so another copy may be running on this library, and only one copy "
                         "runs at a time");
      return Outcome::Stopped;
    } else {
      // The library's folder cannot be used at all (no copy can run on it), or the bus is
      // guard enough on this session.
      platform::log_line("[Shell] Starting without the single-instance lock: " +
                         acquired.error().text);
    }
  }
  return Outcome::First;
}

void InstanceClaim::release_session() {
  if (!application || logout_inhibit == 0) return;
  gtk_application_uninhibit(application.get(), logout_inhibit);
  logout_inhibit = 0;
  // The call is only queued; it has to leave before this process does.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application.get())))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace pel::shells
