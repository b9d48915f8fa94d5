#include "main/command_line.hpp"

#include <string_view>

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

}  // namespace

std::optional<std::string> information_text(std::span<char* const> args) {
  bool version = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return std::string(kHelp);
    if (arg == "--version") version = true;
    if (arg == "--set") ++i;
  }
  if (version) return "pel-loma " + std::string(manifest::build_version()) + "\n";
  return std::nullopt;
}

}  // namespace pel::main
