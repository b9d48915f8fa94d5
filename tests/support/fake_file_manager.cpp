/*
 * Runs a private dbus-daemon and answers ShowItems calls on it from a GLib main loop in a separate
 * thread. The constructor makes a temporary folder, starts the daemon, reads its address from a
 * pipe, then connects and claims the name on the calling thread before the loop thread starts.
 * Calls enter through on_call, which records the URIs at once and schedules the reply as a timer
 * on the same loop. The public queries read that record under the Server's mutex. Teardown runs
 * the other way: loop, connection, daemon, folder.
 */
#include "support/fake_file_manager.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

extern char** environ;

namespace pel::test {

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";

// The argument types here have to agree with the "(as&s)" format that on_call unpacks. The
// interface name inside the text must also match kName, since clients address both.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// With unix:dir= the daemon picks a socket name of its own inside `dir`, so the address is not
// known beforehand and the constructor reads it from the daemon's output. The open policy lets the
// fake own its name and lets test clients call it.
std::string bus_config(const std::filesystem::path& dir) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
         dir.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

}  // namespace

// Belongs to two threads in turn: start() runs on the constructing thread, then run() on `thread`.
// After that the test's thread shares only what the mutex guards, apart from asking the loop to
// quit.
struct FakeFileManager::Server {
  std::chrono::milliseconds delay;
  GMainContext* context = g_main_context_new();
  // Built from `context`, so it has to stay declared after it: members are initialised in
  // declaration order.
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = nullptr;
  std::thread thread;

  std::mutex mutex;  // guards uris, answered
  std::condition_variable changed;
  std::vector<std::string> uris;
  std::size_t answered = 0;

  ~Server() {
    // start() may have failed to connect, which leaves bus null.
    if (bus) g_object_unref(bus);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Runs on the loop thread. The handler owns one reference to `invocation` and has to give it up
  // on each path: the error return consumes it, and the ShowItems path drops it at the end.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* s = static_cast<Server*>(data);
    if (g_strcmp0(method, "ShowItems") != 0) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
      return;
    }
    GVariantIter* iter = nullptr;
    const gchar* startup = nullptr;
    // The "as" part allocates an iterator that must be freed here, while "&s" only borrows the
    // string from `parameters`. `startup` is unpacked to satisfy the format and is not recorded.
    g_variant_get(parameters, "(as&s)", &iter, &startup);
    {
      // Recorded before the reply timer is even created, so a test can see a call has arrived
      // while its answer is still pending. The strings are copied because they point into
      // `parameters`.
      std::lock_guard lock(s->mutex);
      const gchar* uri = nullptr;
      while (g_variant_iter_next(iter, "&s", &uri)) s->uris.emplace_back(uri);
    }
    g_variant_iter_free(iter);
    s->changed.notify_all();
    // The answer comes later; a call still unanswered when the bus stops is dropped with it.
    GSource* later = g_timeout_source_new(static_cast<guint>(s->delay.count()));
    struct Reply {
      Server* server;
      GDBusMethodInvocation* invocation;
    };
    g_source_set_callback(
        later,
        [](gpointer d) -> gboolean {
          auto* r = static_cast<Reply*>(d);
          // Returning a value consumes a reference, so an extra one is taken for it; the one held
          // by Reply is dropped by the destroy callback below. The null value sends an empty
          // reply, as ShowItems has no output.
          g_dbus_method_invocation_return_value(
              G_DBUS_METHOD_INVOCATION(g_object_ref(r->invocation)), nullptr);
          {
            // Counted after the reply has been handed to GDBus, so a client may see its answer
            // slightly before answered() rises.
            std::lock_guard lock(r->server->mutex);
            ++r->server->answered;
          }
          r->server->changed.notify_all();
          return G_SOURCE_REMOVE;
        },
        new Reply{s, G_DBUS_METHOD_INVOCATION(g_object_ref(invocation))},
        [](gpointer d) {
          // GLib calls this when the source goes away, whether the timer fired or was destroyed
          // first, so the Reply is freed either way.
          auto* r = static_cast<Reply*>(d);
          g_object_unref(r->invocation);
          delete r;
        });
    g_source_attach(later, s->context);
    g_source_unref(later);
    g_object_unref(invocation);  // the call's own reference; the reply holds one
  }

  // Connects, exports the object and takes the name; the empty text on success.
  std::string start(const std::string& address) {
    // GDBus delivers calls on the context that is the thread default when the object is
    // registered. Without this push on_call would be tied to the default context, which run() does
    // not drive.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    std::string failure;
    if (!bus) {
      failure = std::string("cannot connect: ") + error->message;
      g_error_free(error);
      g_main_context_pop_thread_default(context);
      return failure;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // No property getter or setter, as the interface declares no properties.
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever finds the name owned also
    // finds the object behind it.
    g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000 /* ms */, nullptr, &error);
    if (!reply) {
      failure = std::string("cannot own the name: ") + error->message;
      g_error_free(error);
    } else {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
      // RequestName answers 1 when the caller became the primary owner. Because queueing is
      // refused, another owner gives a different code instead of a place in line.
      if (result != 1) failure = "the name is owned already";
    }
    g_main_context_pop_thread_default(context);
    return failure;
  }

  // The thread body. Once the loop has quit it closes the connection and then dispatches what is
  // already ready, without blocking, so that pending work on the context ends on this thread.
  void run() {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }
};

FakeFileManager::FakeFileManager(std::chrono::milliseconds answer_delay) {
  char pattern[] = "/tmp/pel-fm-XXXXXX";
  if (!::mkdtemp(pattern)) {
    error_ = "cannot make a folder for the bus";
    return;
  }
  dir_ = pattern;
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before the daemon is started to read it.
  std::ofstream(dir_ / "bus.conf") << bus_config(dir_);

  int out[2];
  if (::pipe(out) != 0) {
    error_ = "cannot make a pipe";
    return;
  }
  const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
  std::vector<std::string> argv_s = {"dbus-daemon", config, "--nofork", "--print-address"};
  std::vector<char*> argv;
  // These pointers refer into argv_s, which therefore must not change or go away before the spawn.
  // The closing null ends the list.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The daemon's standard output becomes the pipe, which is where --print-address writes.
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "dbus-daemon", &fa, nullptr, argv.data(), environ);
  // The parent's write end is closed next. If it stayed open, the read below would not see end of
  // file when the daemon exits without printing.
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    error_ = "cannot start dbus-daemon (apt-get install dbus-daemon)";
    return;
  }
  daemon_pid_ = pid;
  // The daemon writes its address, one line, once it listens.
  std::string line;
  // Read byte by byte up to the newline: the daemon keeps running with the pipe open, so waiting
  // for end of file would block.
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  if (line.empty()) {
    error_ = "dbus-daemon printed no address";
    return;
  }
  address_ = line;

  server_ = std::make_shared<Server>();
  server_->delay = answer_delay;
  error_ = server_->start(address_);
  // On failure no thread is started, so the destructor skips the join but still stops the daemon
  // and removes the folder.
  if (!error_.empty()) return;
  // The thread holds its own shared pointer, so the Server outlives run().
  server_->thread = std::thread([s = server_] { s->run(); });
}

FakeFileManager::~FakeFileManager() {
  if (server_ && server_->thread.joinable()) {
    g_main_context_invoke(
        server_->context,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        server_->loop);
    server_->thread.join();
  }
  // The connection is released before the daemon is told to stop, and the folder with the socket
  // goes last, after waitpid has reaped the process.
  server_.reset();
  if (daemon_pid_ > 0) {
    ::kill(daemon_pid_, SIGTERM);
    int status = 0;
    ::waitpid(daemon_pid_, &status, 0);
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::vector<std::string> FakeFileManager::shown() {
  if (!server_) return {};
  std::lock_guard lock(server_->mutex);
  return server_->uris;
}

std::size_t FakeFileManager::answered() {
  if (!server_) return 0;
  std::lock_guard lock(server_->mutex);
  return server_->answered;
}

// The predicate counts recorded URIs, so one call carrying two URIs adds two. Replies also signal
// `changed`, but such wake-ups just test the predicate again.
bool FakeFileManager::wait_for_calls(std::size_t count, std::chrono::milliseconds limit) {
  if (!server_) return false;
  std::unique_lock lock(server_->mutex);
  return server_->changed.wait_for(lock, limit, [&] { return server_->uris.size() >= count; });
}

}  // namespace pel::test
