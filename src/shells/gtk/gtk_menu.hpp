#pragma once
// The menu bar: one GMenu model shared by the menu bars of the main and help windows, one action
// per application item, and an accelerator group that sends the items' shortcuts to their
// actions. Main thread only, except where a field says otherwise.

#include <gtk/gtk.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.hpp"
#include "platform/shell.hpp"

namespace pel::shells {

struct ProgramHooks;
struct Windows;

// An accelerator's closure, with the reference the menu holds while it is installed.
using AccelClosure = base::handle<GClosure, g_closure_unref>;

struct Menu {
  Menu(Windows& windows, const ProgramHooks& hooks) : windows(windows), hooks(hooks) {}

  Windows& windows;  // the platform's items act on the active window
  const ProgramHooks& hooks;

  GMenu* model = nullptr;                 // shared by every menu bar
  GSimpleActionGroup* actions = nullptr;  // "app.*" actions
  GtkAccelGroup* accel_group = nullptr;   // accelerators of the menu
  std::vector<std::string> item_actions;  // action names of the installed bar
  std::vector<AccelClosure> accel_closures;
  std::mutex states_mutex;  // guards states, installed (any thread)
  std::map<std::string, platform::MenuItemState, std::less<>> states;  // by item id
  bool installed = false;

  void init();
  platform::ShellResult install(const platform::MenuBar& bar);
  GtkWidget* new_bar();
};

// Converts "CmdOrCtrl+Alt+1" into GTK's "<Primary><Alt>1"; nothing when it does not parse.
std::optional<std::string> gtk_accelerator(std::string_view accelerator);

}  // namespace pel::shells
