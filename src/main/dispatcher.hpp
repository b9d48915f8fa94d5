#pragma once
// The page-command handler: matches the command name against the table of 53 commands, reads
// the arguments the handler takes from the argument object, runs the handler (on a runtime
// worker, or inline on the main thread for the two synchronous commands) and answers its value
// as compact JSON or its error text.

#include <span>
#include <string_view>

#include "platform/shell.hpp"

namespace pel::main {

// The shell's command handler. Answers false for a name outside the table; the shell then
// rejects the call with "Command {name} not found".
bool dispatch_command(platform::Shell& shell, platform::Invocation& invocation);

// The command names in registration order.
std::span<const std::string_view> command_names();

}  // namespace pel::main
