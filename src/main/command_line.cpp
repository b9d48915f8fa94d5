#include "main/command_line.hpp"

#include <utility>

#include "manifest/manifest.hpp"

namespace pel::main {

namespace {

// The options a user may give; --automation and --set belong to the end-to-end harness.
constexpr std::string_view kHelp =
    "Usage:\n"
    "  pel-loma [OPTION…]\n"
    "\n"
    "Keep, browse, tag and copy your GIFs and animated WebP files.\n"
    "\n"
    "Help Options:\n"
    "  -h, --help       Show help options\n"
    "\n"
    "Application Options:\n"
    "  --version        Show the program's version\n";

constexpr std::string_view kSeeHelp =
    "Run 'pel-loma --help' to see a full list of available command line options.\n";

CommandLine answer(CommandLine::Action action, std::string text) {
  CommandLine line;
  line.action = action;
  line.text = std::move(text);
  return line;
}

CommandLine refuse(std::string text) {
  return answer(CommandLine::Action::Refuse, std::move(text));
}

// A word the program does not take, worded as GApplication words it, with the way to the help.
CommandLine refuse_word(std::string_view word, bool option) {
  std::string text = refusal_text(option ? "Unknown option " + std::string(word)
                                         : "This program opens no files: " + std::string(word));
  text += kSeeHelp;
  return refuse(std::move(text));
}

}  // namespace

std::string refusal_text(std::string_view message) {
  std::string text = "pel-loma: ";
  text += message;
  text += '\n';
  return text;
}

CommandLine read_command_line(std::span<char* const> args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h")
      return answer(CommandLine::Action::Print, std::string(kHelp));
    if (arg == "--") break;
    if (arg == "--set") ++i;
  }
  CommandLine line;
  bool version = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--automation") {
      line.automation = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--set") {
      if (i + 1 >= args.size()) return refuse(refusal_text("--set takes NAME=VALUE"));
      line.overrides.push_back(args[++i]);
    } else if (arg == "--") {
      // As with GOption, what follows is arguments only, however it is spelt.
      if (i + 1 < args.size()) return refuse_word(args[i + 1], false);
      break;
    } else {
      // A lone "-" names standard input, which is a file to open too.
      return refuse_word(arg, arg.size() > 1 && arg.front() == '-');
    }
  }
  if (version) {
    return answer(CommandLine::Action::Print,
                  "pel-loma " + std::string(manifest::build_version()) + "\n");
  }
  // Build-setting overrides point network peers at local servers for the end-to-end harness, so
  // they count only with --automation.
  if (!line.overrides.empty() && !line.automation)
    return refuse(refusal_text("--set is accepted only together with --automation"));
  return line;
}

}  // namespace pel::main
