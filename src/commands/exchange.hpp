#pragma once
// Export and import of whole libraries.

#include <string>

#include "agents/models/snapshot.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<agents::GifLibrarySnapshot> import_library(const CommandContext& ctx, std::string file_path,
                                                  bool replace);
Answer<void> export_library(const CommandContext& ctx, std::string file_path);

}  // namespace pel::commands
