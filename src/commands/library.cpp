#include "commands/library.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<void> update_app_settings(const CommandContext&, agents::AppSettings) {
  return std::unexpected(not_available("update_app_settings"));
}

Answer<agents::AppSettings> get_app_settings(const CommandContext&) {
  return std::unexpected(not_available("get_app_settings"));
}

Answer<void> save_snapshot(const CommandContext&, agents::GifLibrarySnapshot) {
  return std::unexpected(not_available("save_snapshot"));
}

Answer<agents::GifLibrarySnapshot> load_snapshot(const CommandContext&) {
  return std::unexpected(not_available("load_snapshot"));
}

}  // namespace pel::commands
