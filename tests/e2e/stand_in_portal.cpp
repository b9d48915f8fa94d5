// A stand-in for the desktop portal's Settings service, for the end-to-end tests of the dark
// style: it owns org.freedesktop.portal.Desktop on the session bus it is given and answers
// Read and ReadOne for org.freedesktop.appearance color-scheme as GNOME's and KDE's portals do.
//   pel-stand-in-portal <color-scheme> [--read-only]
// --read-only: a portal of version 1, which has no ReadOne and answers Read with the value
// wrapped in a second variant. Once the name is owned it writes "ready" on standard output; each
// line on standard input is a new color-scheme, announced with SettingChanged and written back as
// "changed <value>". It ends with standard input, or with 1 when the name cannot be owned.

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "stand_in_lines.hpp"

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

struct Portal {
  guint32 scheme = 0;
  bool read_only = false;
  GDBusConnection* bus = nullptr;
  GMainLoop* loop = nullptr;
  int status = 0;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  const std::string_view name = method;
  if (name == "ReadAll") {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    GVariantBuilder appearance;
    g_variant_builder_init(&appearance, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&appearance, "{sv}", kKey, g_variant_new_uint32(portal->scheme));
    g_variant_builder_add(&all, "{sa{sv}}", kNamespace, &appearance);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
    return;
  }
  if (name == "ReadOne" && portal->read_only) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method \"ReadOne\"");
    return;
  }
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &space, &key);
  if (std::string_view(space) != kNamespace || std::string_view(key) != kKey) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(portal->scheme);
  // Read of version 1 wraps the value in one more variant; ReadOne does not.
  if (name == "Read") value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GError**, gpointer data) {
  return g_variant_new_uint32(static_cast<Portal*>(data)->read_only ? 1 : 2);
}

constexpr GDBusInterfaceVTable kVTable = {on_call, on_get_property, nullptr, {}};

void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  portal->bus = bus;
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (node) {
    g_dbus_connection_register_object(bus, kPath,
                                      g_dbus_node_info_lookup_interface(node, kInterface), &kVTable,
                                      portal, nullptr, &error);
    g_dbus_node_info_unref(node);
  }
  if (error) {
    std::fprintf(stderr, "stand-in portal: %s\n", error->message);
    g_error_free(error);
    portal->status = 1;
    g_main_loop_quit(portal->loop);
  }
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  std::fprintf(stderr, "stand-in portal: cannot own %s\n", name);
  portal->status = 1;
  g_main_loop_quit(portal->loop);
}

gboolean on_input(gint fd, GIOCondition, gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  static std::string pending;
  return stand_in::read_lines(fd, portal->loop, pending, [&](const std::string& line) {
    if (line.empty()) return;
    portal->scheme = static_cast<guint32>(std::strtoul(line.c_str(), nullptr, 10));
    if (portal->bus) {
      g_dbus_connection_emit_signal(
          portal->bus, nullptr, kPath, kInterface, "SettingChanged",
          g_variant_new("(ssv)", kNamespace, kKey, g_variant_new_uint32(portal->scheme)), nullptr);
      g_dbus_connection_flush_sync(portal->bus, nullptr, nullptr);
    }
    std::printf("changed %u\n", portal->scheme);
    std::fflush(stdout);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: pel-stand-in-portal <color-scheme> [--read-only]\n", stderr);
    return 2;
  }
  Portal portal;
  portal.scheme = static_cast<guint32>(std::strtoul(argv[1], nullptr, 10));
  portal.read_only = argc > 2 && std::string_view(argv[2]) == "--read-only";
  portal.loop = g_main_loop_new(nullptr, FALSE);
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop",
                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus, on_name,
                                     on_name_lost, &portal, nullptr);
  g_unix_fd_add(0, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &portal);
  g_main_loop_run(portal.loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(portal.loop);
  return portal.status;
}
