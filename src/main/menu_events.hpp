#pragma once
// The menu-event handler: relays menu choices to the pages as "menu-" events while the main
// window exists, brings the main window forward for the settings and duplicates items, and
// raises or creates the help window itself. Runs on the main thread; every failure is ignored.

#include <string_view>

#include "platform/shell.hpp"

namespace pel::main {

void handle_menu_event(platform::Shell& shell, std::string_view item_id);

// Brings the main window forward: show, unminimize, set focus, each failure ignored (as the
// settings and duplicates items do). A second start of the program hands over to this; with the
// main window closed it raises the help window instead, the one window left. Main thread.
void raise_main_window(platform::Shell& shell);

}  // namespace pel::main
