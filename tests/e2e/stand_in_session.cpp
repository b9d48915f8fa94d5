// A stand-in for the desktop's session manager, for the end-to-end tests of a logout: it owns
// org.gnome.SessionManager on the session bus it is given, as gnome-session does and as GTK's
// applications find it (RegisterClient, UnregisterClient, Inhibit, Uninhibit, IsInhibited, and
// for each client an object of org.gnome.SessionManager.ClientPrivate with EndSessionResponse and
// the signals QueryEndSession, EndSession, CancelEndSession and Stop).
//   pel-stand-in-session
// The line "logout" on standard input ends the session as gnome-session does: QueryEndSession
// to every client and their answers awaited; then, while a client inhibits the logout, a wait
// until none does; then EndSession and its answers. A client whose bus name goes has gone, with
// its inhibitors. Every step is written on standard output, one line each:
//   ready                       the name is owned
//   registered <app id>         RegisterClient
//   unregistered <app id>       UnregisterClient
//   inhibited <flags> <reason>  Inhibit
//   uninhibited <flags>         Uninhibit
//   gone <app id>               a client's bus name went
//   query-end                   QueryEndSession sent
//   answered <0|1> <app id>     EndSessionResponse
//   end-session                 EndSession sent
//   timed out <step>            a client did not answer, or an inhibitor stayed, in time
//   logout done
// It ends with standard input, or with 1 when the name cannot be owned.

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in_lines.hpp"

namespace {

// Serves as the bus name and as the name of the manager's interface, which on_bus looks up in the
// introspection data.
constexpr const char* kName = "org.gnome.SessionManager";
constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";
constexpr guint kLogoutFlag = 1;  // GTK_APPLICATION_INHIBIT_LOGOUT
// How long each step waits for the clients, in s: their answers, and the inhibitors to go.
constexpr guint kAnswerSeconds = 10;
constexpr guint kInhibitSeconds = 60;

// GDBus checks the arguments of incoming calls against these types before on_call sees them, so
// the format strings given to g_variant_get there have to match.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="client_startup_id" direction="in"/>
      <arg type="o" name="client_id" direction="out"/>
    </method>
    <method name="UnregisterClient">
      <arg type="o" name="client_id" direction="in"/>
    </method>
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="u" name="inhibit_cookie" direction="out"/>
    </method>
    <method name="Uninhibit">
      <arg type="u" name="inhibit_cookie" direction="in"/>
    </method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/>
      <arg type="b" name="is_inhibited" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg type="b" name="is_ok" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
    </method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg type="u" name="flags"/></signal>
    <signal name="EndSession"><arg type="u" name="flags"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>)";

// One registration. `object` and `watch` are GLib's ids for the exported object and the watch on
// the bus name; drop_client gives both back.
struct Client {
  std::string path;
  std::string app_id;
  std::string bus_name;  // the unique name that registered it
  guint object = 0;
  guint watch = 0;
  // Concerns the signal sent last: emit_to_clients resets it, and EndSessionResponse or the
  // timeout sets it.
  bool answered = false;
};

// Belongs to a bus name and not to a Client, since Inhibit does not say which registered client is
// calling.
struct Inhibitor {
  guint cookie = 0;
  std::string bus_name;
  guint flags = 0;
};

// A logout passes through these in order and returns to Idle. Only Idle accepts a new logout.
enum class Phase { Idle, QueryEnd, Inhibited, EndSession };

// The state that the callbacks share through their user data pointer. It lives in main for as long
// as the loop runs, and the callbacks run on that loop one after another, so there is no lock.
struct Session {
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  GMainLoop* loop = nullptr;
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<Inhibitor> inhibitors;
  // Both numbers only count up, so the path or cookie of something that has gone is not given out
  // again.
  guint next_client = 1;
  guint next_cookie = 1;
  Phase phase = Phase::Idle;
  // The id of the running timeout, or 0 for none; g_source_remove must not be called with 0.
  guint timer = 0;
  int status = 0;
};

// Flushed line by line because output into a pipe is otherwise held in a buffer, and a test
// waiting for the line would not get it.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Declared early because set_timer's callback calls advance, which itself calls set_timer.
void advance(Session& s);

// Starts the time limit of the current phase in place of the one before, so at most one timer
// runs.
void set_timer(Session& s, guint seconds) {
  if (s.timer != 0) g_source_remove(s.timer);
  s.timer = g_timeout_add_seconds(
      seconds,
      [](gpointer data) -> gboolean {
        auto* session = static_cast<Session*>(data);
        // Cleared before advance runs: this source ends with the return below, and advance must
        // neither remove it nor lose the id of a new one.
        session->timer = 0;
        say(std::string("timed out ") + (session->phase == Phase::QueryEnd    ? "query-end"
                                         : session->phase == Phase::Inhibited ? "inhibited"
                                                                              : "end-session"));
        // A timeout makes the phase's own condition true, by dropping the inhibitors or by
        // counting each client as answered, and lets advance go on as usual.
        if (session->phase == Phase::Inhibited) {
          session->inhibitors.clear();
        } else {
          for (auto& c : session->clients) c->answered = true;
        }
        advance(*session);
        return G_SOURCE_REMOVE;
      },
      &s);
}

// Starts a new round of answers. The signal has no destination on the bus; the object path tells
// which client it is meant for.
void emit_to_clients(Session& s, const char* signal) {
  for (auto& c : s.clients) {
    c->answered = false;
    g_dbus_connection_emit_signal(s.bus, nullptr, c->path.c_str(), kClientInterface, signal,
                                  g_variant_new("(u)", 0u), nullptr);
  }
  // Sends the signals out before returning, not at some later turn of the loop.
  g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
}

// True for an empty list, so a logout without clients does not wait.
bool all_answered(const Session& s) {
  for (const auto& c : s.clients)
    if (!c->answered) return false;
  return true;
}

// Tests one bit: flags 5 (4 + 1) hold the logout up, flags 4 alone do not.
bool logout_inhibited(const Session& s) {
  for (const auto& i : s.inhibitors)
    if (i.flags & kLogoutFlag) return true;
  return false;
}

// The logout's next step, once the one under way is through.
void advance(Session& s) {
  // The steps are separate ifs and not else branches, so one call can pass through several phases.
  // Without clients or inhibitors it goes from QueryEnd to Idle at once and writes "end-session"
  // and "logout done".
  if (s.phase == Phase::QueryEnd && all_answered(s)) {
    s.phase = Phase::Inhibited;
    set_timer(s, kInhibitSeconds);
  }
  if (s.phase == Phase::Inhibited && !logout_inhibited(s)) {
    s.phase = Phase::EndSession;
    say("end-session");
    // Resets the answers, so the check below holds at once only when there are no clients.
    emit_to_clients(s, "EndSession");
    set_timer(s, kAnswerSeconds);
  }
  if (s.phase == Phase::EndSession && all_answered(s)) {
    s.phase = Phase::Idle;
    // A timer left running would fire in Idle and report a timeout for a logout that is already
    // done.
    if (s.timer != 0) g_source_remove(s.timer);
    s.timer = 0;
    say("logout done");
  }
}

// Callers pass a string of their own for `path`, not a reference into the Client, which is
// destroyed here. An unknown path drops nothing.
void drop_client(Session& s, const std::string& path, const char* word) {
  for (auto it = s.clients.begin(); it != s.clients.end(); ++it) {
    if ((*it)->path != path) continue;
    say(std::string(word) + " " + (*it)->app_id);
    // The object and the watch are released before the Client goes, so the bus is not left with a
    // registration for it.
    g_dbus_connection_unregister_object(s.bus, (*it)->object);
    g_bus_unwatch_name((*it)->watch);
    s.clients.erase(it);
    // erase has made the iterator invalid, and paths are unique, so the search ends here.
    break;
  }
  // The client that left may have been the last one still to answer.
  advance(s);
}

void on_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
             gpointer data);

// No property callbacks, as neither interface declares a property.
constexpr GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

void on_client_gone(GDBusConnection*, const gchar* name, gpointer data) {
  auto* s = static_cast<Session*>(data);
  // Inhibitors go first, so that the advance inside drop_client no longer counts them.
  std::erase_if(s->inhibitors, [&](const Inhibitor& i) { return i.bus_name == name; });
  for (auto& c : s->clients) {
    if (c->bus_name == name) {
      const std::string path = c->path;
      drop_client(*s, path, "gone");
      // drop_client has changed the vector this loop walks over and has already called advance.
      return;
    }
  }
  advance(*s);
}

// Handles the manager's object and each client's object alike. The method name picks the branch,
// and for EndSessionResponse `path` tells which client is answering.
void on_call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar*,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
             gpointer data) {
  auto* s = static_cast<Session*>(data);
  const std::string_view name = method;
  if (name == "RegisterClient") {
    const gchar* app_id = nullptr;
    const gchar* startup_id = nullptr;
    g_variant_get(parameters, "(&s&s)", &app_id, &startup_id);
    auto client = std::make_unique<Client>();
    // The first client gets /org/gnome/SessionManager/Client1, the next Client2.
    client->path = std::string(kPath) + "/Client" + std::to_string(s->next_client++);
    client->app_id = app_id;
    client->bus_name = sender;
    GError* error = nullptr;
    // Exported before the reply, so the path already works when the client learns of it.
    client->object = g_dbus_connection_register_object(
        bus, client->path.c_str(), g_dbus_node_info_lookup_interface(s->node, kClientInterface),
        &kVTable, s, nullptr, &error);
    if (error) {
      // Takes over the error as well as answering the call, so it is not freed here. The client
      // was not stored yet and goes with its unique_ptr.
      g_dbus_method_invocation_take_error(invocation, error);
      return;
    }
    // GLib also reports a name that has no owner when the watch starts, so a client that leaves
    // right after registering is still noticed.
    client->watch = g_bus_watch_name_on_connection(bus, sender, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   nullptr, on_client_gone, s, nullptr);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", client->path.c_str()));
    say("registered " + client->app_id);
    // Moved last, since the lines above still read from `client`.
    s->clients.push_back(std::move(client));
  } else if (name == "UnregisterClient") {
    const gchar* client = nullptr;
    g_variant_get(parameters, "(&o)", &client);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    drop_client(*s, client, "unregistered");
  } else if (name == "Inhibit") {
    const gchar* app_id = nullptr;
    const gchar* reason = nullptr;
    guint32 xid = 0;
    guint32 flags = 0;
    g_variant_get(parameters, "(&su&su)", &app_id, &xid, &reason, &flags);
    const guint cookie = s->next_cookie++;
    s->inhibitors.push_back({cookie, sender, flags});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    say("inhibited " + std::to_string(flags) + " " + reason);
  } else if (name == "Uninhibit") {
    guint32 cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    // Stays 0 when no inhibitor has this cookie; the call is still answered and "uninhibited 0" is
    // written.
    guint flags = 0;
    std::erase_if(s->inhibitors, [&](const Inhibitor& i) {
      if (i.cookie != cookie) return false;
      flags = i.flags;
      return true;
    });
    g_dbus_method_invocation_return_value(invocation, nullptr);
    say("uninhibited " + std::to_string(flags));
    // This may have been the inhibitor that a logout in the Inhibited phase was waiting for.
    advance(*s);
  } else if (name == "IsInhibited") {
    guint32 flags = 0;
    g_variant_get(parameters, "(u)", &flags);
    bool inhibited = false;
    // Any shared bit is enough: a question about flags 5 is true with a single inhibitor of flags
    // 1.
    for (const auto& i : s->inhibitors) inhibited = inhibited || (i.flags & flags) != 0;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", inhibited));
  } else if (name == "EndSessionResponse") {
    gboolean ok = FALSE;
    const gchar* reason = nullptr;
    g_variant_get(parameters, "(b&s)", &ok, &reason);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    for (auto& c : s->clients) {
      if (c->path == path) {
        // Yes and no both count as an answer. The value is only written out; what holds a logout
        // up is an inhibitor, not a 0 here.
        c->answered = true;
        say(std::string("answered ") + (ok ? "1 " : "0 ") + c->app_id);
      }
    }
    advance(*s);
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
  }
}

// GLib calls this before it asks for the name, so the object is in place by the time others can
// find the name.
void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
  auto* s = static_cast<Session*>(data);
  s->bus = bus;
  GError* error = nullptr;
  g_dbus_connection_register_object(bus, kPath, g_dbus_node_info_lookup_interface(s->node, kName),
                                    &kVTable, s, nullptr, &error);
  if (error) {
    std::fprintf(stderr, "stand-in session manager: %s\n", error->message);
    g_error_free(error);
    s->status = 1;
    g_main_loop_quit(s->loop);
  }
}

void on_name(GDBusConnection*, const gchar*, gpointer) { say("ready"); }

// Called when another process owns the name and also when there is no connection to the bus.
// Either way the loop ends and main returns 1.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
  auto* s = static_cast<Session*>(data);
  std::fprintf(stderr, "stand-in session manager: cannot own %s\n", name);
  s->status = 1;
  g_main_loop_quit(s->loop);
}

gboolean on_input(gint fd, GIOCondition, gpointer data) {
  auto* s = static_cast<Session*>(data);
  // Keeps an unfinished line between calls: "log" in one read and "out\n" in the next still make
  // one "logout".
  static std::string pending;
  return stand_in::read_lines(fd, s->loop, pending, [&](const std::string& line) {
    // A logout asked for while one is under way, or before the bus is connected, is ignored, as is
    // any other line.
    if (line == "logout" && s->phase == Phase::Idle && s->bus) {
      s->phase = Phase::QueryEnd;
      say("query-end");
      emit_to_clients(*s, "QueryEndSession");
      // Set before advance, which may finish the whole logout at once and then removes the timer.
      // In the other order the timer would outlive the logout.
      set_timer(*s, kAnswerSeconds);
      advance(*s);
    }
  });
}

}  // namespace

int main() {
  Session session;
  GError* error = nullptr;
  // Parsed before the name is requested, because on_bus looks up its interface in this node.
  session.node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!session.node) {
    std::fprintf(stderr, "stand-in session manager: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  session.loop = g_main_loop_new(nullptr, FALSE);
  // Without queueing, a name that is already taken is reported through on_name_lost instead of
  // being waited for.
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                     on_bus, on_name, on_name_lost, &session, nullptr);
  // Hang-up and error are watched as well as input, so that read_lines gets to see the end of the
  // input and quits the loop.
  g_unix_fd_add(0, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &session);
  g_main_loop_run(session.loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(session.loop);
  g_dbus_node_info_unref(session.node);
  return session.status;
}
