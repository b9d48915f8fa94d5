/*
 * Declares the query that groups the library's items into duplicates by the caller's rules,
 * answering with copies of the members.
 */
#pragma once
// Duplicate detection.

#include <vector>

#include "agents/models/exchange.hpp"
#include "agents/models/settings.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<std::vector<agents::DuplicateGroup>> find_duplicates(const CommandContext& ctx,
                                                            agents::DuplicateRules rules);

}  // namespace pel::commands
