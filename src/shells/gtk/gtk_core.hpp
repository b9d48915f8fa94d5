#pragma once
// The GTK shell's state, one part per job, each declared in the header of the file that does it:
// the main loop and its queue, the windows, the menu, the bridge, the body calls, the schemes and
// the instance claim. A part calls another only through the references it was made with.
// Everything GTK is touched on the main thread only; the fields that other threads read say so.

#include <memory>
#include <optional>
#include <string_view>

#include "manifest/manifest.hpp"
#include "platform/shell.hpp"
#include "shells/gtk/gtk_appearance.hpp"
#include "shells/gtk/gtk_body_calls.hpp"
#include "shells/gtk/gtk_bridge.hpp"
#include "shells/gtk/gtk_icons.hpp"
#include "shells/gtk/gtk_instance.hpp"
#include "shells/gtk/gtk_menu.hpp"
#include "shells/gtk/gtk_queue.hpp"
#include "shells/gtk/gtk_schemes.hpp"
#include "shells/gtk/gtk_shell.hpp"
#include "shells/gtk/gtk_window_handle.hpp"
#include "shells/gtk/gtk_windows.hpp"

namespace pel::shells {

// The program's hooks, and the shell they are called with. Set before run().
struct ProgramHooks {
  GtkShell& shell;
  platform::SetupHook setup;
  platform::PageLoadHook page_load;
  platform::CommandHandler command;
  platform::MenuHandler menu;
};

// Callbacks that may come after the shell has gone (answers from other threads, timers, the
// program's window handles) hold their part weakly: locked, the pointer keeps the whole shell
// alive, and with it the parts that part calls.
class Lifetime {
 public:
  template <typename Part>
  std::weak_ptr<Part> weak(Part& part) const {
    return std::shared_ptr<Part>(shell_.lock(), &part);
  }

 private:
  friend class GtkShell;
  std::weak_ptr<void> shell_;  // the shell's state, set once it is made
};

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
