/*
 * Runs a query over the library items held in memory.
 */
#include "commands/search.hpp"

namespace pel::commands {

Answer<std::vector<agents::GifItem>> search(const CommandContext& ctx, std::string query,
                                            agents::SearchSortOption sort) {
  // Both locks stay held until the search returns, so the items cannot change under it.
  auto search_agent = ctx.state.search.lock();
  auto snapshot = ctx.state.snapshot.lock();
  return search_agent->search(query, snapshot->gifs, sort);
}

}  // namespace pel::commands
