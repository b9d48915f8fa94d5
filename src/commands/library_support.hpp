#pragma once
// Helpers the library handlers share.

#include <vector>

#include "agents/models/gif_item.hpp"

namespace pel::commands {

// Sets the preview path of each item that has none and whose preview file exists, in the
// application folder's previews first, then in the legacy folders' previews.
void fill_missing_preview_paths(std::vector<agents::GifItem>& items);

}  // namespace pel::commands
