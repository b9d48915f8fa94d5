#include "commands/derived_data.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "agents/indexer/media_probe.hpp"
#include "commands/indexing_run.hpp"
#include "commands/library_change.hpp"

namespace pel::commands {
namespace {

constexpr std::string_view kFolderText = "Derived data";

// The payloads of this run carry their keys in alphabetical order (a std::map underneath).
std::string payload(std::uint32_t current, std::uint32_t total,
                    std::optional<std::string_view> file, std::optional<bool> ok = std::nullopt) {
  nlohmann::json body = {{"current_count", current},
                         {"current_file", file ? nlohmann::json(*file) : nlohmann::json(nullptr)},
                         {"current_folder", kFolderText},
                         {"total_count", total}};
  if (ok) {
    body["mode"] = "derived";
    body["ok"] = *ok;
  }
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Answer<std::vector<agents::GifItem>> reindex_gif_derived_data(
    const CommandContext& ctx, agents::ReindexDerivedDataOptions options) {
  const auto emit = indexing::events_of(ctx);
  std::uint32_t processed = 0;
  std::uint32_t n = 0;
  const auto fail = [&](std::string error) -> Answer<std::vector<agents::GifItem>> {
    emit("indexing_complete", payload(processed, n, std::nullopt, false));
    return std::unexpected(std::move(error));
  };

  if (!options.preview_images && !options.sticker_suggestions) {
    std::vector<agents::GifItem> items;
    {
      auto snapshot = ctx.state.snapshot.lock();
      items = snapshot->gifs;
    }
    n = processed = static_cast<std::uint32_t>(items.size());
    emit("indexing_complete", payload(processed, n, std::nullopt, true));
    return items;
  }

  std::string previews;
  if (options.preview_images) {
    auto folder = indexing::prepare_previews_folder();
    if (!folder) return fail(folder.error());
    previews = std::move(*folder);
  }

  // The loop works on the library in place, and the save follows it under the same hold, so no
  // other change of the library can come between this run's change and its save.
  const agents::indexer::ProbeNeeds needs{.metadata = false, .first_frame = true};
  const auto rebuild = [&](agents::GifLibrarySnapshot& library) {
    std::vector<agents::GifItem>& items = library.gifs;
    n = static_cast<std::uint32_t>(items.size());
    emit("indexing_progress", payload(0, n, std::nullopt));
    for (agents::GifItem& item : items) {
      if (processed < std::numeric_limits<std::uint32_t>::max()) ++processed;
      // One read of the file serves both answers.
      agents::indexer::MediaProbe probe(item.file_path, needs);
      if (options.preview_images) {
        auto preview = probe.generate_preview(previews);
        item.preview_path = preview ? std::optional(std::move(*preview)) : std::nullopt;
      }
      if (options.sticker_suggestions) item.has_transparency = probe.detect_transparency();
      if (processed % 25 == 0 || processed == n) {
        emit("indexing_progress", payload(processed, n, item.file_name));
      }
    }
  };
  // Once saved, the items are copied for the answer and the pages told, both before any later
  // change can reach the library.
  std::vector<agents::GifItem> answer;
  const auto announce = [&](const agents::GifLibrarySnapshot& library) {
    answer = library.gifs;
    emit("snapshot_updated", R"({"reason":"derived_data_reindexed"})");
  };
  if (auto saved = change_library(ctx.state, rebuild, announce); !saved) {
    return fail(saved.error());
  }
  emit("indexing_complete", payload(processed, n, std::nullopt, true));
  return answer;
}

}  // namespace pel::commands
