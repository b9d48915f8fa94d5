#pragma once
// Library snapshot and settings commands.

#include <string>

#include "agents/models/settings.hpp"
#include "agents/models/snapshot.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<void> update_app_settings(const CommandContext& ctx, agents::AppSettings settings);
Answer<agents::AppSettings> get_app_settings(const CommandContext& ctx);
Answer<void> save_snapshot(const CommandContext& ctx, agents::GifLibrarySnapshot snapshot);
// Answers the loaded document (compact JSON of GifLibrarySnapshot, in ASCII: every character
// above U+007F escaped).
Answer<WrittenAnswer> load_snapshot(const CommandContext& ctx);
// load_snapshot's answer of a document just read (whose missing preview paths it fills in first,
// as the load does); start-up makes it ahead of the page's first load.
std::string load_answer(agents::GifLibrarySnapshot& loaded);

}  // namespace pel::commands
