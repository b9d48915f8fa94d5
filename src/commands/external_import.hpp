#pragma once
// Import and pasteboard copy of external GIFs.

#include <optional>
#include <string>

#include "agents/models/exchange.hpp"
#include "agents/models/gif_item.hpp"
#include "commands/context.hpp"

namespace pel::commands {

Answer<agents::GifItem> import_external_gif(const CommandContext& ctx, agents::ExternalGifItem item,
                                            std::optional<bool> copy_after_import,
                                            std::optional<std::string> content_type);
Answer<void> copy_external_to_clipboard(const CommandContext& ctx, agents::ExternalGifItem item);

}  // namespace pel::commands
