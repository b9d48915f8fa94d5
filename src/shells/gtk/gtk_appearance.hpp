#pragma once
// The desktop's dark style, followed from the desktop portal. Main thread only.

#include <gio/gio.h>

#include <memory>

namespace pel::shells {

// Follows the desktop's dark style (the Settings portal's color-scheme) over `bus` until it is
// dropped; it is read once before this answers. Null without a bus.
struct DesktopAppearance;
std::shared_ptr<DesktopAppearance> follow_desktop_appearance(GDBusConnection* bus);

}  // namespace pel::shells
