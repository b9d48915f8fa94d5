// The desktop's dark style. GNOME and KDE publish it as the Settings portal's
// org.freedesktop.appearance color-scheme, which GTK 3 does not read, while WebKit answers a
// page's "(prefers-color-scheme: dark)" from GTK's settings (gtk-application-prefer-dark-theme,
// or a theme named dark). So GTK's prefer-dark setting is turned on while the desktop prefers
// dark and given back its own value otherwise: a dark GTK theme stays dark, and without a portal
// nothing changes. The value is read before the first window opens, so that the pages paint in
// it from the start, and followed through the portal's SettingChanged. Main thread only.

#include "shells/gtk/gtk_appearance.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/gobject.hpp"
#include "platform/log.hpp"

namespace pel::shells {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr guint32 kPreferDark = 1;  // 0 is no preference, 2 prefer light
// In ms. A portal answers at once; one that is only being started may take a moment, and a hung
// one must not keep the windows from opening (its later changes are still followed).
constexpr gint kReadTimeoutMs = 2000;

// The color-scheme in a portal's answer: ReadOne gives the value itself, the older Read gives it
// wrapped in one more variant.
std::optional<guint32> color_scheme(GVariant* value) {
  base::gvariant held(g_variant_ref(value));
  while (g_variant_is_of_type(held.get(), G_VARIANT_TYPE_VARIANT))
    held.reset(g_variant_get_variant(held.get()));
  if (!g_variant_is_of_type(held.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(held.get());
}

// One method call to the portal: its (v) answer, or nothing with `error` set.
base::gvariant call_portal(GDBusConnection* bus, const char* method, base::gerror& error) {
  GError* raw = nullptr;
  base::gvariant reply(g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kSettings, method,
                                                   g_variant_new("(ss)", kAppearance, kColorScheme),
                                                   G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                                                   kReadTimeoutMs, nullptr, &raw));
  error.reset(raw);
  return reply;
}

// For the errors GIO has no code of its own for, such as the portal's.
bool is_remote_error(const GError* error, const char* name) {
  if (!error || !g_dbus_error_is_remote_error(error)) return false;
  const base::gchars remote(g_dbus_error_get_remote_error(error));
  return remote && std::string(remote.get()) == name;
}

}  // namespace

struct DesktopAppearance {
  base::gobject<GDBusConnection> bus;
  guint subscription = 0;
  std::optional<gboolean> gtk_own;  // GTK's prefer-dark value before the portal's first came

  ~DesktopAppearance() {
    if (subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  }

  void apply(guint32 scheme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    if (!gtk_own) {
      gboolean own = FALSE;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &own, nullptr);
      gtk_own = own;
    }
    const gboolean dark = scheme == kPreferDark ? TRUE : *gtk_own;
    gboolean now = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
    if (now != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  }

  void read() {
    base::gerror error;
    base::gvariant reply = call_portal(bus.get(), "ReadOne", error);
    // Portals before version 2 have Read only.
    if (!reply && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
      reply = call_portal(bus.get(), "Read", error);
    if (!reply) {
      // No portal, or one without the setting: GTK's own appearance stays.
      const bool absent =
          g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
          g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
          is_remote_error(error.get(), "org.freedesktop.portal.Error.NotFound");
      if (!absent)
        platform::log_line(std::string("[Shell] The desktop's dark style could not be read: ") +
                           (error ? error->message : "no answer"));
      return;
    }
    base::gvariant value(g_variant_get_child_value(reply.get(), 0));
    if (auto scheme = color_scheme(value.get())) apply(*scheme);
  }
};

namespace {

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* raw = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &raw);
  const base::gvariant value(raw);
  if (std::string_view(space) != kAppearance || std::string_view(key) != kColorScheme) return;
  if (auto scheme = color_scheme(value.get()))
    static_cast<DesktopAppearance*>(data)->apply(*scheme);
}

}  // namespace

std::shared_ptr<DesktopAppearance> follow_desktop_appearance(GDBusConnection* bus) {
  if (!bus) return nullptr;
  auto appearance = std::make_shared<DesktopAppearance>();
  appearance->bus = base::retain(bus);
  // Before the first read, so that a change made meanwhile is not missed. Only signals from the
  // portal's name, path and interface, for the appearance settings, are asked for.
  appearance->subscription = g_dbus_connection_signal_subscribe(
      bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
      on_setting_changed, appearance.get(), nullptr);
  appearance->read();
  return appearance;
}

}  // namespace pel::shells
