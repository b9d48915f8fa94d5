#include "commands/exchange.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<agents::GifLibrarySnapshot> import_library(const CommandContext&, std::string, bool) {
  return std::unexpected(not_available("import_library"));
}

Answer<void> export_library(const CommandContext&, std::string) {
  return std::unexpected(not_available("export_library"));
}

}  // namespace pel::commands
