#include "commands/duplicates.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<std::vector<agents::DuplicateGroup>> find_duplicates(const CommandContext&,
                                                            agents::DuplicateRules) {
  return std::unexpected(not_available("find_duplicates"));
}

}  // namespace pel::commands
