#pragma once
// Folder walks over the library folders. Plain blocking functions: the commands run them on the
// blocking pool. Shared rules: folders in list order; a folder that does not exist is skipped;
// each folder is walked root first, pre-order, links never followed; an entry that cannot be
// read is skipped alone; the application's own data folders are skipped without descending;
// the cancel flag is read before each folder and each entry; only supported regular files count;
// a path reached through two library folders is listed once, under the first.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "agents/indexer/managed_folders.hpp"
#include "agents/models/gif_item.hpp"
#include "agents/models/indexed_folder.hpp"

namespace pel::agents::indexer {

using CancelFlag = std::atomic<bool>;

// Sends one event to every listening page: its name and its payload as compact JSON. Failures
// are the sink's own business; the walks never wait on them.
using EventSink = std::function<void(std::string_view event, std::string_view payload_json)>;

// One supported file found by a metadata walk.
struct ScannedGif {
  std::string path;            // lossy UTF-8
  std::string file_name;       // the final component, or "unknown" when it is not valid UTF-8
  std::int64_t file_size = 0;  // in bytes
  std::string file_type;       // "gif" or "webp", from the name
  std::optional<std::uint32_t> width, height, frame_count, duration_ms;

  bool operator==(const ScannedGif&) const = default;
};

// A supported file the library does not hold yet.
struct NewFileEntry {
  std::string path;
  std::string file_name;
  std::int64_t file_size = 0;  // in bytes

  bool operator==(const NewFileEntry&) const = default;
};

// Path texts, looked up without building a string per lookup.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;

// What a walk could not read: the files there are unseen, not gone.
struct WalkReport {
  // One per folder of the call, in order: why the library folder could not be read (it does not
  // exist, is not a folder, could not be opened or listed, or was gone when the walk ended), or
  // none when it was read.
  std::vector<std::optional<std::string>> folder_errors;
  // Path texts of the unread library folders and of the folders below them whose contents were
  // not all listed.
  std::vector<std::string> unread;

  // Whether `path` lies in a folder that was not read: its file may still be there.
  bool unseen(std::string_view path) const;
};

inline constexpr std::string_view kIndexingCancelled = "Indexing cancelled";
inline constexpr std::string_view kScanningCancelled = "Scanning cancelled";

// Every supported file with its metadata. Errors: only "Indexing cancelled".
std::expected<std::vector<ScannedGif>, std::string> scan_metadata(
    std::span<const IndexedFolder> folders, const CancelFlag& cancel,
    const ManagedFolders& managed = ManagedFolders::current(), WalkReport* report = nullptr);

// The same, counting first so that it can send indexing_progress (0 of total, then one per file)
// and indexing_complete. A cancelled run sends no indexing_complete.
std::expected<std::vector<ScannedGif>, std::string> scan_metadata_with_progress(
    std::span<const IndexedFolder> folders, const CancelFlag& cancel, const EventSink& emit,
    const ManagedFolders& managed = ManagedFolders::current(), WalkReport* report = nullptr);

// New library items (no metadata, not indexed) for every supported file. Errors: only
// "Scanning cancelled".
std::expected<std::vector<GifItem>, std::string> fast_scan_files(
    std::span<const IndexedFolder> folders, const CancelFlag& cancel,
    const ManagedFolders& managed = ManagedFolders::current(), WalkReport* report = nullptr);

// The supported files whose path text is not among `known`. Errors: only "Indexing cancelled".
std::expected<std::vector<NewFileEntry>, std::string> find_new_files(
    std::span<const IndexedFolder> folders, const CancelFlag& cancel, const PathSet& known,
    const ManagedFolders& managed = ManagedFolders::current(), WalkReport* report = nullptr);

// Whether any supported file lies outside `known`; stops at the first one. Not cancellable.
bool has_new_gifs(std::span<const IndexedFolder> folders, const PathSet& known,
                  const ManagedFolders& managed = ManagedFolders::current());

// Runs a task on the runtime's blocking pool and waits for it; answers the join error text when
// the task failed (threw). The command layer supplies it.
using BlockingRunner = std::function<std::expected<void, std::string>(std::function<void()>)>;

// fast_scan_files on the blocking pool, with a copy of the folders and its own reference to the
// cancel flag. Sends no events.
std::expected<std::vector<GifItem>, std::string> scan_with_progress(
    std::shared_ptr<CancelFlag> cancel, std::vector<IndexedFolder> folders,
    const BlockingRunner& run_blocking, WalkReport* report = nullptr);

// The payload of indexing_progress and indexing_complete.
std::string progress_payload(std::uint32_t current_count, std::uint32_t total_count,
                             std::string_view current_folder,
                             std::optional<std::string_view> current_file);

}  // namespace pel::agents::indexer
