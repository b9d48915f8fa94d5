#pragma once
// What every part of the GTK shell may reach without reaching another part: the program's hooks
// and the shell's lifetime. The shell's state (gtk_core.hpp) owns one of each.

#include <memory>

#include "platform/shell.hpp"

namespace pel::shells {

class GtkShell;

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

}  // namespace pel::shells
