#pragma once
// The page-command handler: matches the command name against the table of 53 commands, reads
// the arguments the handler takes from the argument object, runs the handler (on a runtime
// worker, or inline on the main thread for set_duplicate_management_enabled) and answers its
// value as compact JSON or its error text. reveal_in_folder, synchronous by its contract, waits
// for the file manager on a worker too, so that no tool ever holds the main loop.

#include <span>
#include <string_view>

#include "platform/shell.hpp"

namespace pel::main {

// The shell's command handler. Answers false for a name outside the table; the shell then
// rejects the call with "Command {name} not found".
bool dispatch_command(platform::Shell& shell, platform::Invocation& invocation);

// Sets the allocator up for the commands' large texts (see dispatcher.cpp); once, before the
// first command.
void set_up_large_blocks();

// The command names in registration order.
std::span<const std::string_view> command_names();

}  // namespace pel::main
