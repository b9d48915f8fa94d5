/*
 * Declares one command that takes a query and a sort option and answers with matching items or an
 * error.
 */
#pragma once
// Search of the in-memory library.

#include <string>
#include <vector>

#include "agents/models/gif_item.hpp"
#include "agents/models/snapshot.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<std::vector<agents::GifItem>> search(const CommandContext& ctx, std::string query,
                                            agents::SearchSortOption sort);

}  // namespace pel::commands
