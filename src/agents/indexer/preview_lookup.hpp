#pragma once
// Filling the preview path of items that have none from preview files that already exist, in the
// current previews folder first, then in the legacy ones. Renders nothing, never fails.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "agents/models/gif_item.hpp"

namespace pel::agents::indexer {

// `current` is the current previews folder or why it could not be determined (then nothing
// changes and the reason is logged); `legacy` are the legacy previews folders that could be
// determined, in search order.
void populate_missing_preview_paths(std::vector<GifItem>& items,
                                    const std::expected<std::string, std::string>& current,
                                    std::span<const std::string> legacy);

// The same with the current previews folder and the legacy ones of the application-support
// folder ("Pel Loma", then "PelLoma" and "Pel Loma Dev").
void populate_missing_preview_paths(std::vector<GifItem>& items);

}  // namespace pel::agents::indexer
