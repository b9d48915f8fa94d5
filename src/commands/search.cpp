#include "commands/search.hpp"

namespace pel::commands {

// Registered with their argument reading; they answer once this group is built.

Answer<std::vector<agents::GifItem>> search(const CommandContext&, std::string,
                                            agents::SearchSortOption) {
  return std::unexpected(not_available("search"));
}

}  // namespace pel::commands
