#include "commands/tags.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<std::vector<std::string>> get_tag_suggestions(const CommandContext&, std::string) {
  return std::unexpected(not_available("get_tag_suggestions"));
}

Answer<std::vector<std::string>> normalize_tags(const CommandContext&, std::vector<std::string>) {
  return std::unexpected(not_available("normalize_tags"));
}

}  // namespace pel::commands
