#include "agents/indexer/unindexed.hpp"

#include <filesystem>
#include <unordered_map>

#include "agents/indexer/indexer_log.hpp"
#include "agents/indexer/media_probe.hpp"
#include "base/ordered_work.hpp"
#include "base/os_error.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"

namespace pel::agents::indexer {

std::expected<std::vector<GifItem>, std::string> index_unindexed_items(
    std::span<const GifItem> items, const CancelFlag& cancel, const EventSink& emit,
    const PreviewsFolder& previews_folder) {
  std::vector<const GifItem*> pending;
  for (const GifItem& item : items) {
    if (!item.indexed) pending.push_back(&item);
  }
  if (pending.empty()) {
    log("No unindexed files to process");
    return std::vector<GifItem>(items.begin(), items.end());
  }
  const auto total = static_cast<std::uint32_t>(pending.size());
  log("Indexing " + std::to_string(total) + " unindexed files");

  const auto folder = previews_folder();
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  std::filesystem::create_directories(*folder, error);  // 0777 less the umask
  if (error) return std::unexpected(base::os_error_text(error.value()));

  const auto send = [&](std::string_view event, const std::string& payload) {
    if (emit) emit(event, payload);
  };
  send("indexing_progress", progress_payload(0, total, "", std::nullopt));

  // Each pending item is read, rendered and tested on the machine's cores, a bounded number
  // ahead; its event, its log lines and its place in the answer come here in list order, and
  // the cancel flag is read before each item's event as in a loop of one item at a time.
  struct Processed {
    GifItem item;
    std::string lines;  // its diagnostic lines, written when it is reported
  };
  const auto process = [&](std::size_t k) {
    const GifItem& item = *pending[k];
    Processed out{item, {}};
    LogCapture capture(out.lines);
    // One read of the file serves all three answers; each keeps its own lines and order.
    MediaProbe probe(item.file_path);
    const MediaMetadata metadata = probe.metadata();
    const auto preview = probe.generate_preview(*folder);
    if (preview) {
      log("Generated preview for " + item.file_name + ": " + *preview);
    } else {
      log("Failed to generate preview for " + item.file_name + ": " + preview.error());
    }
    GifItem& copy = out.item;
    copy.width = metadata.width;
    copy.height = metadata.height;
    copy.frame_count = metadata.frame_count;
    copy.duration_ms = metadata.duration_ms;
    copy.preview_path = preview ? std::optional<std::string>(*preview) : std::nullopt;
    copy.has_transparency = probe.detect_transparency();
    copy.indexed = true;
    return out;
  };

  std::unordered_map<Uuid, GifItem> processed;
  std::uint32_t done = 0;
  base::run_in_order<Processed>(
      pending.size(), process, [&] { return !cancel.load(std::memory_order_relaxed); },
      [&](std::size_t k) {
        if (cancel.load(std::memory_order_relaxed)) {
          log("Indexing cancelled at " + std::to_string(done) + "/" + std::to_string(total));
          return false;
        }
        ++done;
        send("indexing_progress", progress_payload(done, total, "", pending[k]->file_path));
        return true;
      },
      [&](std::size_t, Processed&& result) {
        write_captured(result.lines);
        const Uuid id = result.item.id;
        processed.insert_or_assign(id, std::move(result.item));
      });
  send("indexing_complete", progress_payload(done, total, "", std::nullopt));

  std::vector<GifItem> out;
  out.reserve(items.size());
  for (const GifItem& item : items) {
    const auto found = processed.find(item.id);
    out.push_back(found == processed.end() ? item : found->second);
  }
  return out;
}

std::expected<std::vector<GifItem>, std::string> index_unindexed_files(
    std::shared_ptr<CancelFlag> cancel, std::span<const GifItem> items, const EventSink& emit) {
  return index_unindexed_items(items, *cancel, emit,
                               []() -> std::expected<std::string, std::string> {
                                 const auto dir = platform::preview_dir_for_app_dir(
                                     platform::kAppFolderName, platform::application_support_dir());
                                 if (!dir) return std::unexpected(dir.error());
                                 return dir->native();
                               });
}

}  // namespace pel::agents::indexer
