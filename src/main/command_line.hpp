#pragma once
// The program's information options: --help (or -h) and --version print on standard output and
// end the program before anything starts (no display, no session bus, no library is touched), as
// GApplication programs do.

#include <optional>
#include <span>
#include <string>

namespace pel::main {

// The text an information option prints, or nothing when the arguments (argv, the program's
// name first) hold none. The help wins over the version wherever each stands; the word after --set
// is that option's value, never an option of its own.
std::optional<std::string> information_text(std::span<char* const> args);

}  // namespace pel::main
