#pragma once
// The indexing agent: a shared cancel flag, and the operations of folder walks, media metadata,
// previews and transparency (declared with their jobs in walk.hpp, media.hpp, preview.hpp, ...).

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "agents/indexer/app_data.hpp"
#include "agents/indexer/media.hpp"
#include "agents/indexer/preview.hpp"
#include "agents/indexer/preview_lookup.hpp"
#include "agents/indexer/transparency.hpp"
#include "agents/indexer/unindexed.hpp"
#include "agents/indexer/walk.hpp"
#include "platform/app_dirs.hpp"

namespace pel::agents {

struct IndexerAgent {
  // Cleared by each cancellable indexing command when it starts; set by cancel_indexing.
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);

  // The previews folder of an application folder under the application-support folder.
  static std::expected<std::filesystem::path, std::string> preview_dir_for_app_dir(
      std::string_view app_dir_name) {
    return indexer::preview_dir_for_app_dir(app_dir_name, platform::application_support_dir());
  }

  // Whether `path` lies in (or is) one of the application's own data folders.
  static bool is_managed_app_data_path(const std::filesystem::path& path) {
    return indexer::is_managed_app_data_path(path, platform::application_support_dir());
  }

  // Media recognition, metadata, transparency and previews (media.hpp, transparency.hpp,
  // preview.hpp, preview_lookup.hpp). Indexing one file completely should go through
  // indexer::MediaProbe, which reads and decodes it once for all three answers.
  static std::optional<std::string_view> media_file_type(std::string_view path) {
    return indexer::media_file_type(path);
  }
  static bool is_supported_media_file(const std::string& path) {
    return indexer::is_supported_media_file(path);
  }
  static indexer::MediaMetadata extract_media_metadata(const std::string& path) {
    return indexer::extract_media_metadata(path);
  }
  static std::optional<bool> detect_transparency(const std::string& path) {
    return indexer::detect_transparency(path);
  }
  static std::expected<std::string, std::string> generate_preview(
      const std::string& source_path, const std::filesystem::path& previews_dir) {
    return indexer::generate_preview(source_path, previews_dir.native());
  }
  static void populate_missing_preview_paths(std::vector<GifItem>& items) {
    indexer::populate_missing_preview_paths(items);
  }

  // Folder walks (walk.hpp): blocking, for the runtime's blocking pool. Each run passes its own
  // reference to cancel_flag, taken while the agent was locked.
  static std::expected<std::vector<indexer::ScannedGif>, std::string> scan_metadata(
      std::span<const IndexedFolder> folders, const std::atomic<bool>& cancel) {
    return indexer::scan_metadata(folders, cancel);
  }
  static std::expected<std::vector<indexer::ScannedGif>, std::string>
  scan_metadata_with_progress(std::span<const IndexedFolder> folders,
                              const std::atomic<bool>& cancel, const indexer::EventSink& emit) {
    return indexer::scan_metadata_with_progress(folders, cancel, emit);
  }
  static std::expected<std::vector<GifItem>, std::string> fast_scan_files(
      std::span<const IndexedFolder> folders, const std::atomic<bool>& cancel) {
    return indexer::fast_scan_files(folders, cancel);
  }
  // The walk of index_new_gifs_only: supported files outside `known`.
  static std::expected<std::vector<indexer::NewFileEntry>, std::string> find_new_files(
      std::span<const IndexedFolder> folders, const std::atomic<bool>& cancel,
      const indexer::PathSet& known) {
    return indexer::find_new_files(folders, cancel, known);
  }
  // The walk of has_new_gifs; not cancellable.
  static bool has_new_gifs(std::span<const IndexedFolder> folders, const indexer::PathSet& known) {
    return indexer::has_new_gifs(folders, known);
  }
  // fast_scan_files on the blocking pool through `run_blocking`.
  static std::expected<std::vector<GifItem>, std::string> scan_with_progress(
      std::shared_ptr<std::atomic<bool>> cancel, std::vector<IndexedFolder> folders,
      const indexer::BlockingRunner& run_blocking) {
    return indexer::scan_with_progress(std::move(cancel), std::move(folders), run_blocking);
  }

  // The pass over items not indexed yet (unindexed.hpp), on the command's worker.
  static std::expected<std::vector<GifItem>, std::string> index_unindexed_files(
      std::shared_ptr<std::atomic<bool>> cancel, std::span<const GifItem> items,
      const indexer::EventSink& emit) {
    return indexer::index_unindexed_files(std::move(cancel), items, emit);
  }
};

}  // namespace pel::agents
