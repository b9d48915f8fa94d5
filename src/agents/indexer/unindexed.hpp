#pragma once
// The pass over items not indexed yet (made by a fast scan): for each, in order, its metadata,
// preview and transparency, with progress events and an early stop on a cancel request (which is
// not an error). Runs on the calling command's worker; stores nothing.

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "agents/indexer/walk.hpp"
#include "agents/models/gif_item.hpp"

namespace pel::agents::indexer {

// Answers the current previews folder (created by the pass before rendering), or the error.
using PreviewsFolder = std::function<std::expected<std::string, std::string>()>;

// Answers the input list with each processed item replaced (by id); items already indexed and
// those left after a cancel come back unchanged. Errors only before any item is touched: the
// previews folder cannot be determined or created.
std::expected<std::vector<GifItem>, std::string> index_unindexed_items(
    std::span<const GifItem> items, const CancelFlag& cancel, const EventSink& emit,
    const PreviewsFolder& previews_folder);

// The pass as the commands run it: with the run's own reference to the agent's cancel flag, and
// the current previews folder of the application-support folder ("Could not determine data
// directory" without one).
std::expected<std::vector<GifItem>, std::string> index_unindexed_files(
    std::shared_ptr<CancelFlag> cancel, std::span<const GifItem> items, const EventSink& emit);

}  // namespace pel::agents::indexer
