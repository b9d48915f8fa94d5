#pragma once
// The program's command line, read before anything starts. --help (or -h) and --version print on
// standard output and end the program; a word the program does not take is refused on standard
// error with status 2, as GApplication programs refuse them. Either way no display, no session bus
// and no library is touched. GTK's own options (--display, --gtk-debug, ...) are not taken: GTK
// is started without the command line, so they are refused like any other unknown option; GTK's
// environment variables (DISPLAY, GDK_BACKEND, GTK_DEBUG) do their jobs.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel::main {

inline constexpr int kBadArgumentsStatus = 2;

struct CommandLine {
  enum class Action {
    Run,     // start the program with the options below
    Print,   // print `text` on standard output and end with status 0
    Refuse,  // print `text` on standard error and end with kBadArgumentsStatus
  };
  Action action = Action::Run;
  std::string text;
  // --automation: the end-to-end harness drives the program.
  bool automation = false;
  // --set NAME=VALUE, as given (only with --automation): build-setting overrides.
  std::vector<std::string_view> overrides;
};

// Reads argv (the program's name first). The help wins over anything else wherever it stands; the
// word after --set is that option's value, never an option of its own. Otherwise the first word
// the program does not take is refused, before --version prints.
CommandLine read_command_line(std::span<char* const> args);

// "pel-loma: " + `message` and a line break, as every refusal of the command line is worded.
std::string refusal_text(std::string_view message);

}  // namespace pel::main
