// One program per library: run() claims the application id on the session bus before it opens
// anything. A second start finds the id taken and hands over (the first program's `activate`,
// with the second's start-up notification id, so the window manager lets it take the focus), then
// ends; without a session bus the lock file keeps a second copy from starting.
//
// The claim also takes part in the desktop's session: a session manager that asks whether the
// session may end (a logout) has the program quit, and the logout waits, inhibited, until the
// pages have saved and the program has ended.

#include "base/gobject.hpp"
#include "platform/log.hpp"
#include "shells/gtk/gtk_core.hpp"

namespace pel::shells {

namespace {

void on_activate(GApplication*, gpointer data) {
  auto* instance = static_cast<InstanceClaim*>(data);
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

}  // namespace

InstanceClaim::Outcome InstanceClaim::claim() {
  const auto& wanted = options.single_instance;
  if (wanted.application_id.empty()) return Outcome::First;
  if (!g_application_id_is_valid(wanted.application_id.c_str())) {
    platform::log_line("[Shell] Not a valid application id: " + wanted.application_id);
    return Outcome::First;
  }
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
  const bool on_bus = registered && g_application_get_dbus_connection(app) != nullptr;
  if (!registered) {
    const base::gerror error(raw);
    platform::log_line("[Shell] Could not register " + wanted.application_id +
                       " on the session bus: " + (error ? error->message : "unknown error"));
  } else if (g_application_get_is_remote(app)) {
    g_application_activate(app);
    // The call is only queued; it has to leave before this process does.
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return Outcome::HandedOver;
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
