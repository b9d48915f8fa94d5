#include "commands/finder.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<void> reveal_in_folder(const CommandContext&, std::string) {
  return std::unexpected(not_available("reveal_in_folder"));
}

Answer<void> open_folder(const CommandContext&, std::string) {
  return std::unexpected(not_available("open_folder"));
}

Answer<void> show_in_finder(const CommandContext&, std::string) {
  return std::unexpected(not_available("show_in_finder"));
}

}  // namespace pel::commands
