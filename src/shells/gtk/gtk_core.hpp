#pragma once
// The GTK shell's state, one part per job, each declared in the header of the file that does it:
// the main loop and its queue, the windows, the menu, the bridge, the body calls, the schemes and
// the instance claim. A part calls another only through the references it was made with, and
// includes the headers of the parts it calls; only the shell itself (gtk_shell.cpp), which makes
// the parts, includes this one. Everything GTK is touched on the main thread only; the fields
// that other threads read say so.

#include <memory>
#include <optional>
#include <string_view>

#include "manifest/manifest.hpp"
#include "platform/shell.hpp"
#include "shells/gtk/gtk_appearance.hpp"
#include "shells/gtk/gtk_body_calls.hpp"
#include "shells/gtk/gtk_bridge.hpp"
#include "shells/gtk/gtk_hooks.hpp"
#include "shells/gtk/gtk_instance.hpp"
#include "shells/gtk/gtk_menu.hpp"
#include "shells/gtk/gtk_queue.hpp"
#include "shells/gtk/gtk_schemes.hpp"
#include "shells/gtk/gtk_shell.hpp"
#include "shells/gtk/gtk_windows.hpp"

namespace pel::shells {

struct GtkShell::Core {
  Core(GtkShell& owner, manifest::ApplicationManifest m, GtkShellOptions o)
      : manifest(std::move(m)),
        options(std::move(o)),
        hooks{owner, {}, {}, {}, {}},
        windows(manifest, options, main, menu, bridge, body_calls, hooks, lifetime),
        menu(windows, hooks),
        bridge(manifest, options, main, windows, body_calls, hooks, lifetime),
        body_calls(main, windows, bridge, hooks, lifetime),
        schemes(manifest, options, body_calls),
        instance(manifest, options, hooks) {}

  const manifest::ApplicationManifest manifest;
  const GtkShellOptions options;
  ProgramHooks hooks;
  Lifetime lifetime;

  MainLoop main;           // gtk_queue.cpp
  Windows windows;         // gtk_windows.cpp
  Menu menu;               // gtk_menu.cpp
  Bridge bridge;           // gtk_bridge.cpp
  BodyCalls body_calls;    // gtk_body_calls.cpp
  Schemes schemes;         // gtk_schemes.cpp
  InstanceClaim instance;  // gtk_instance.cpp

  // --- run() (gtk_shell.cpp; main thread) ---
  std::optional<platform::RunError> run_error;
  std::shared_ptr<DesktopAppearance> appearance;  // the desktop's dark style, while run() runs
  guint quit_bound = 0;  // the source that ends the loop after a quit signal or the session's end
  // A quit signal (SIGTERM, SIGINT, SIGHUP) or the session's end (`why`): the menu's Quit, and
  // the loop ends when options.close_bound is up, whether the pages have closed their windows
  // or not.
  void quit_within_bound(std::string_view why);
};

}  // namespace pel::shells
