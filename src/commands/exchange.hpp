#pragma once
// Export and import of whole libraries.

#include <string>

#include "agents/models/snapshot.hpp"
#include "commands/context.hpp"

namespace pel::commands {

// Adds to `current` the folders (by path), items (by file path) and tag colours (by tag) of
// `imported` that it lacks, appended in `imported`'s order; everything else stays `current`'s.
agents::GifLibrarySnapshot merge_snapshots(agents::GifLibrarySnapshot current,
                                           agents::GifLibrarySnapshot imported);

Answer<WrittenAnswer> import_library(const CommandContext& ctx, std::string file_path,
                                     bool replace);
Answer<void> export_library(const CommandContext& ctx, std::string file_path);

}  // namespace pel::commands
