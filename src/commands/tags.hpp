/*
 * Declares two commands that take their text by value and answer with a list of strings or an
 * error.
 */
#pragma once
// Tag suggestions and tag normalisation.

#include <string>
#include <vector>

#include "commands/context.hpp"

namespace pel::commands {

Answer<std::vector<std::string>> get_tag_suggestions(const CommandContext& ctx, std::string prefix);
Answer<std::vector<std::string>> normalize_tags(const CommandContext& ctx,
                                                std::vector<std::string> tags);

}  // namespace pel::commands
