#pragma once
// What every command handler receives besides its page arguments, and what it answers.
//
// A handler is a plain blocking function, run on a runtime worker (or, for the two synchronous
// commands, on the main thread by the dispatcher):
//
//   Answer<agents::GifItem> copy_to_clipboard(const CommandContext& ctx, agents::GifItem item);
//
// Its arguments come already read, in the command's table order, with the exact types of the
// table; it answers the value (written as compact JSON by the dispatcher) or the error text the
// page receives unchanged.

#include <expected>
#include <string>
#include <string_view>

#include "commands/app_state.hpp"
#include "platform/shell.hpp"

namespace pel::commands {

struct CommandContext {
  platform::Shell& shell;
  AppState& state;
  std::string_view window_label;  // the window whose page invoked the command
};

template <typename T>
using Answer = std::expected<T, std::string>;

// The answer of a command that never answers (the restart): the page's call stays pending.
struct NoAnswer {};

// An answer already written as compact JSON, passed to the page as it stands. For a handler
// whose answer is the in-memory library (100,000 items): it writes the answer from the document
// while it holds the lock, instead of copying the whole document out to answer the copy.
struct WrittenAnswer {
  std::string json;
};

// The text of a command that is registered but not built yet.
inline std::string not_available(std::string_view command) {
  return "Not available yet: " + std::string(command);
}

}  // namespace pel::commands
