#include "agents/indexer/walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "agents/indexer/folder_walker.hpp"
#include "agents/indexer/indexer_log.hpp"
#include "agents/indexer/media.hpp"
#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/path_text.hpp"
#include "agents/models/exchange.hpp"
#include "base/core_pool.hpp"
#include "base/fd.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "json/writer.hpp"

namespace pel::agents::indexer {
namespace {

struct Cancelled {};

// The support test of every walk but the fast scan, which makes it itself.
const auto kSupported = [](const WalkEntry& entry) { return is_supported_media_file(entry.path); };

// Records in `report` (when there is one) why folder `index` could not be read, once.
void folder_unread(WalkReport* report, std::span<const IndexedFolder> folders, std::size_t index,
                   int error_number) {
  if (report == nullptr) return;
  if (report->folder_errors.size() < folders.size()) report->folder_errors.resize(folders.size());
  if (report->folder_errors[index]) return;
  report->folder_errors[index] = pel::base::os_error_description(error_number);
  report->unread.push_back(pel::base::to_utf8_lossy(folders[index].path));
}

// The skeleton shared by every walk. For each folder: cancel check, existence check
// (on_missing / on_folder), then each entry: own-folder test (skipping the subtree), cancel
// check, support test, then on_supported(folder, entry) -> Visit. Answers false when a visitor
// stopped the walk, or Cancelled. `report`, when given, tells which folders were not read.
template <typename OnMissing, typename OnFolder, typename OnSupported,
          typename Supported = decltype(kSupported)>
std::expected<bool, Cancelled> walk_library(std::span<const IndexedFolder> folders,
                                            const CancelFlag* cancel, const ManagedFolders& managed,
                                            OnMissing on_missing, OnFolder on_folder,
                                            OnSupported on_supported,
                                            Supported supported = kSupported,
                                            WalkReport* report = nullptr) {
  const auto cancelled = [&] {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
  };
  if (report != nullptr)
    *report = {.folder_errors = std::vector<std::optional<std::string>>(folders.size()),
               .unread = {}};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const IndexedFolder& folder = folders[i];
    if (cancelled()) return std::unexpected(Cancelled{});
    struct stat info;
    if (::stat(folder.path.c_str(), &info) != 0) {
      folder_unread(report, folders, i, errno);
      on_missing(folder.path);
      continue;
    }
    // A library folder that is a file now is listed as the file (a library "folder" may name
    // one), but whatever lay below it was not seen.
    if (!S_ISDIR(info.st_mode)) folder_unread(report, folders, i, ENOTDIR);
    on_folder(folder.path);
    bool was_cancelled = false;
    const auto unreadable = [&](const std::string& path, int error_number) {
      if (report == nullptr) return;
      if (path == folder.path) {
        folder_unread(report, folders, i, error_number);
      } else {
        report->unread.push_back(pel::base::to_utf8_lossy(path));
      }
    };
    const WalkEnd end = walk_folder(
        folder.path,
        [&](const WalkEntry& entry) {
          if (managed.contains_canonical(entry.canonical)) return Visit::kSkipSubtree;
          if (cancelled()) {
            was_cancelled = true;
            return Visit::kStop;
          }
          if (!supported(entry)) return Visit::kContinue;
          return on_supported(folder, entry);
        },
        unreadable);
    if (was_cancelled) return std::unexpected(Cancelled{});
    if (end == WalkEnd::kStopped) return false;
  }
  // A folder moved away while it was walked was listed through its open descriptors, under path
  // texts that no longer lead anywhere.
  if (report != nullptr) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
      struct stat info;
      if (!report->folder_errors[i] && ::stat(folders[i].path.c_str(), &info) != 0) {
        folder_unread(report, folders, i, errno);
      }
    }
  }
  return true;
}

// Step "regular file": the entry's own metadata, links not followed. Answers its size.
std::optional<std::int64_t> regular_file_size(const WalkEntry& entry) {
  struct stat info;
  if (::fstatat(entry.dir_fd, entry.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

ScannedGif scanned(std::string path_text, const std::string& path, std::int64_t size) {
  ScannedGif s;
  s.file_name = file_name_or_unknown(path);
  s.file_type = std::string(file_type_from_name(s.file_name));
  const MediaMetadata m = MediaProbe(path, {.metadata = true, .first_frame = false}).metadata();
  s.path = std::move(path_text);
  s.file_size = size;
  s.width = m.width;
  s.height = m.height;
  s.frame_count = m.frame_count;
  s.duration_ms = m.duration_ms;
  return s;
}

const auto kNoLog = [](const std::string&) {};

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether walks of two folders can reach the same path text: one folder's text is the other's,
// or lies below it.
bool overlap(std::string_view a, std::string_view b) {
  a = without_trailing_slashes(a);
  b = without_trailing_slashes(b);
  if (a == "/" || b == "/" || a == b) return true;
  if (a.size() > b.size()) std::swap(a, b);
  return b.starts_with(a) && b[a.size()] == '/';
}

// The path texts seen in one run, across all its folders. A path text can come round again only
// when two folders overlap, or when lossy conversion made two names alike (the text then holds
// U+FFFD); other paths skip the set, which keeps large walks of separate folders cheap.
class SeenPaths {
 public:
  explicit SeenPaths(std::span<const IndexedFolder> folders) : folders_(folders) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
      bool shared = false;
      for (std::size_t j = 0; j < folders.size() && !shared; ++j) {
        shared = i != j && overlap(folders[i].path, folders[j].path);
      }
      overlapping_.push_back(shared);
    }
  }
  // True the first time a path text comes up in this run.
  bool first_time(const IndexedFolder& folder, const std::string& text) {
    const auto index = static_cast<std::size_t>(&folder - folders_.data());
    if (!overlapping_[index] && text.find("\xEF\xBF\xBD") == std::string::npos) return true;
    return seen_.insert(text).second;
  }

 private:
  std::span<const IndexedFolder> folders_;
  std::vector<bool> overlapping_;
  PathSet seen_;
};

// Regular files found by a walk, waiting for their sizes. Each folder that holds one is kept
// open (a duplicate of the walker's descriptor, which the walker closes when it leaves the
// folder) until the batch's sizes are read, so each stat looks up one name instead of a whole
// path.
struct StatBatch {
  struct Candidate {
    const IndexedFolder* folder = nullptr;
    std::string path;
    std::size_t name_offset = 0;  // where the name starts in `path`
    int dir = -1;                 // index into folder_fds, or -1 when the size is known
    std::int64_t size = -1;       // -1: not regular (or not readable)
    bool webp = false;            // named like a WebP: supported only when animated
    std::string text{};           // the path's lossy UTF-8 text, once the size is known
    std::string file_name{};
  };

  std::vector<Candidate> candidates;
  std::vector<base::Fd> folder_fds;
  std::string last_parent;

  // Reads every size, then closes the folders and converts the names of the regular files.
  void run() {
    for (Candidate& c : candidates) {
      if (c.dir >= 0) {
        struct stat info;
        c.size = ::fstatat(folder_fds[static_cast<std::size_t>(c.dir)].get(),
                           c.path.c_str() + c.name_offset, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(info.st_mode)
                     ? static_cast<std::int64_t>(info.st_size)
                     : -1;
        if (c.size >= 0 && c.webp &&
            !is_animated_webp_at(folder_fds[static_cast<std::size_t>(c.dir)].get(),
                                 c.path.c_str() + c.name_offset)) {
          c.size = -1;
        }
      }
    }
    folder_fds.clear();
    for (Candidate& c : candidates) {
      if (c.size < 0) continue;
      c.text = pel::base::to_utf8_lossy(c.path);
      c.file_name = file_name_or_unknown(c.path);
    }
  }
};

// The sizes of a walk's regular files, read while the walk goes on: the walk fills batches in
// walk order, and once a batch is full a few helpers of the core pool read its sizes while the
// walk lists the next folders. The results are taken batch by batch in walk order. A batch holds
// at most 16 folders and the walk goes on only while fewer than 8 batches are under way (reading
// the oldest one itself when no helper has taken it), so it never holds more than about 150
// descriptors. A walk that fills no batch asks for no helper.
class SizeReader {
 public:
  SizeReader() : current_(std::make_unique<StatBatch>()) {}
  SizeReader(const SizeReader&) = delete;
  SizeReader& operator=(const SizeReader&) = delete;
  ~SizeReader() { stop(); }

  void add(const IndexedFolder& folder, const WalkEntry& entry, bool webp) {
    StatBatch& batch = *current_;
    const std::size_t name_length = std::char_traits<char>::length(entry.name);
    const std::size_t offset = entry.path.size() - name_length;
    // The folder part of the path names the open folder: a walk lists each folder once, while
    // the walker's descriptor numbers are reused from one folder to the next.
    const std::string_view parent = std::string_view(entry.path).substr(0, offset);
    if (batch.folder_fds.empty() || parent != batch.last_parent) {
      base::Fd fd(::fcntl(entry.dir_fd, F_DUPFD_CLOEXEC, 0));
      if (!fd) return;  // out of descriptors: treated like an entry that vanished
      batch.folder_fds.push_back(std::move(fd));
      batch.last_parent.assign(parent);
    }
    ++files_;
    batch.candidates.push_back({.folder = &folder,
                                .path = entry.path,
                                .name_offset = offset,
                                .dir = static_cast<int>(batch.folder_fds.size() - 1),
                                .webp = webp});
    if (batch.candidates.size() >= kBatchFiles || batch.folder_fds.size() >= kBatchFolders) {
      hand_over();
    }
  }
  void add_known(const IndexedFolder& folder, const std::string& path, std::int64_t size) {
    ++files_;
    current_->candidates.push_back({.folder = &folder, .path = path, .size = size});
  }
  // The number of files added, regular or not.
  std::size_t files() const { return files_; }

  // Reads the last sizes and calls take(candidate) for every file in walk order.
  template <typename Take>
  void finish(Take take) {
    current_->run();
    {
      // What no helper has taken yet, the walk's thread reads itself.
      std::unique_lock lock(mutex_);
      while (next_ < batches_.size()) read_next(lock);
    }
    stop();
    if (error_) std::rethrow_exception(error_);
    for (const auto& batch : batches_) {
      for (StatBatch::Candidate& c : batch->candidates) {
        if (c.size >= 0) take(c);
      }
    }
    for (StatBatch::Candidate& c : current_->candidates) {
      if (c.size >= 0) take(c);
    }
  }

 private:
  static constexpr std::size_t kBatchFiles = 1024;
  static constexpr std::size_t kBatchFolders = 16;
  static constexpr std::size_t kMaxWaiting = 8;  // batches handed over and not yet read
  static constexpr std::size_t kHelpers = 3;     // beside the walking thread

  void hand_over() {
    if (!helpers_asked_) {
      helpers_asked_ = true;
      helpers_.start(kHelpers, [this] { work(); });
    }
    std::unique_lock lock(mutex_);
    while (handed_ - done_ >= kMaxWaiting) {
      if (next_ < batches_.size()) {
        read_next(lock);
      } else {
        read_.wait(lock);
      }
    }
    batches_.push_back(std::move(current_));
    ++handed_;
    lock.unlock();
    ready_.notify_one();
    current_ = std::make_unique<StatBatch>();
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stopping_ || next_ < batches_.size(); });
      if (next_ == batches_.size()) return;  // stopping, nothing left
      read_next(lock);
    }
  }

  // Reads the oldest batch no one has taken, with the lock released meanwhile.
  void read_next(std::unique_lock<std::mutex>& lock) {
    StatBatch* batch = batches_[next_++].get();
    lock.unlock();
    std::exception_ptr failed;
    try {
      batch->run();
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    if (failed && !error_) error_ = failed;
    ++done_;
    read_.notify_all();
  }

  // Lets the running helpers read what is left, then waits for them.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    helpers_.join();
  }

  std::unique_ptr<StatBatch> current_;
  std::size_t files_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_, read_;
  std::vector<std::unique_ptr<StatBatch>> batches_;  // handed over, in walk order
  std::size_t next_ = 0;                             // the first not taken by a worker
  std::size_t handed_ = 0, done_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  bool helpers_asked_ = false;
  base::WorkGroup helpers_;  // last: joined before the rest goes
};

}  // namespace

bool WalkReport::unseen(std::string_view path) const {
  for (const std::string& folder : unread) {
    const std::string_view prefix = without_trailing_slashes(folder);
    if (path == prefix || prefix == "/" ||
        (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/')) {
      return true;
    }
  }
  return false;
}

std::string progress_payload(std::uint32_t current_count, std::uint32_t total_count,
                             std::string_view current_folder,
                             std::optional<std::string_view> current_file) {
  IndexingProgress progress;
  progress.current_count = current_count;
  progress.total_count = total_count;
  progress.current_folder = std::string(current_folder);
  if (current_file) progress.current_file = std::string(*current_file);
  return json::to_compact(progress);
}

std::expected<std::vector<ScannedGif>, std::string> scan_metadata(
    std::span<const IndexedFolder> folders, const CancelFlag& cancel, const ManagedFolders& managed,
    WalkReport* report) {
  std::vector<ScannedGif> found;
  SeenPaths seen(folders);
  const auto walked = walk_library(
      folders, &cancel, managed,
      [](const std::string& path) { log("Path does not exist: " + path); },
      [](const std::string& path) { log("Scanning folder: " + path); },
      [&](const IndexedFolder& folder, const WalkEntry& entry) {
        const auto size = regular_file_size(entry);
        if (!size) return Visit::kContinue;
        std::string text = pel::base::to_utf8_lossy(entry.path);
        if (!seen.first_time(folder, text)) return Visit::kContinue;
        found.push_back(scanned(std::move(text), entry.path, *size));
        return Visit::kContinue;
      },
      kSupported, report);
  if (!walked) return std::unexpected(std::string(kIndexingCancelled));
  log("Found " + std::to_string(found.size()) + " total GIF files");
  return found;
}

std::expected<std::vector<ScannedGif>, std::string> scan_metadata_with_progress(
    std::span<const IndexedFolder> folders, const CancelFlag& cancel, const EventSink& emit,
    const ManagedFolders& managed, WalkReport* report) {
  const auto send = [&](std::string_view event, const std::string& payload) {
    if (emit) emit(event, payload);
  };
  // Counting pass: every supported name, regular file or not, seen before or not.
  std::uint32_t total = 0;
  const auto counted = walk_library(folders, &cancel, managed, kNoLog, kNoLog,
                                    [&](const IndexedFolder&, const WalkEntry&) {
                                      ++total;
                                      return Visit::kContinue;
                                    });
  if (!counted) return std::unexpected(std::string(kIndexingCancelled));
  log("Total count determined: " + std::to_string(total));
  send("indexing_progress", progress_payload(0, total, "", std::nullopt));

  std::vector<ScannedGif> found;
  SeenPaths seen(folders);
  std::uint32_t count = 0;
  const auto listed = walk_library(
      folders, &cancel, managed, kNoLog, kNoLog,
      [&](const IndexedFolder& folder, const WalkEntry& entry) {
        const auto size = regular_file_size(entry);
        if (!size) return Visit::kContinue;
        std::string text = pel::base::to_utf8_lossy(entry.path);
        if (!seen.first_time(folder, text)) return Visit::kContinue;
        found.push_back(scanned(text, entry.path, *size));
        ++count;
        send("indexing_progress", progress_payload(count, total, folder.path, text));
        return Visit::kContinue;
      },
      kSupported, report);
  if (!listed) return std::unexpected(std::string(kIndexingCancelled));
  send("indexing_complete", progress_payload(count, total, "", std::nullopt));
  return found;
}

std::expected<std::vector<GifItem>, std::string> fast_scan_files(
    std::span<const IndexedFolder> folders, const CancelFlag& cancel, const ManagedFolders& managed,
    WalkReport* report) {
  // One stat per file is most of a large scan's cost. The walk lists the entries named like
  // supported files that its folder listing reports as regular files; their sizes (and a second
  // look that they still are regular files) come from fstatat of the name in its folder, kept
  // open for it, on a few threads while the walk goes on; so does the read of each WebP that
  // tells whether it is animated. The ids come from one read of the random source for all items.
  SizeReader sizes;
  const auto walked = walk_library(
      folders, &cancel, managed,
      [](const std::string& path) { log("Path does not exist: " + path); },
      [](const std::string& path) { log("Fast scanning folder: " + path); },
      [&](const IndexedFolder& folder, const WalkEntry& entry) {
        const auto type = media_file_type(entry.path);
        if (!type) return Visit::kContinue;
        if (entry.dir_fd == AT_FDCWD) {  // a library folder that is itself a file
          if (!is_supported_media_file(entry.path)) return Visit::kContinue;
          if (const auto size = regular_file_size(entry))
            sizes.add_known(folder, entry.path, *size);
        } else if (entry.kind == EntryKind::kRegular) {
          sizes.add(folder, entry, *type == "webp");
        }
        return Visit::kContinue;
      },
      // Every entry comes to the visitor: the WebP test reads the file, which the workers do.
      [](const WalkEntry&) { return true; }, report);
  if (!walked) return std::unexpected(std::string(kScanningCancelled));
  std::vector<NewFileEntry> found;
  found.reserve(sizes.files());
  SeenPaths seen(folders);
  sizes.finish([&](StatBatch::Candidate& c) {
    if (seen.first_time(*c.folder, c.text)) {
      found.push_back({std::move(c.text), std::move(c.file_name), c.size});
    }
  });

  const std::vector<Uuid> ids = Uuid::new_v4_many(found.size());
  std::vector<GifItem> items;
  items.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    NewFileEntry& entry = found[i];
    std::string title = entry.file_name;
    items.push_back(GifItem::create(ids[i], std::move(entry.path), std::move(entry.file_name),
                                    entry.file_size, std::move(title)));
  }
  log("Fast scan found " + std::to_string(items.size()) + " GIF files");
  return items;
}

std::expected<std::vector<NewFileEntry>, std::string> find_new_files(
    std::span<const IndexedFolder> folders, const CancelFlag& cancel, const PathSet& known,
    const ManagedFolders& managed, WalkReport* report) {
  std::vector<NewFileEntry> found;
  SeenPaths seen(folders);
  const auto walked = walk_library(
      folders, &cancel, managed, kNoLog, kNoLog,
      [&](const IndexedFolder& folder, const WalkEntry& entry) {
        // Known paths are dropped whatever their metadata says, so only the others
        // are stat'ed: a no-change refresh costs about one listing of the folders.
        if (entry.dir_fd != AT_FDCWD && entry.kind != EntryKind::kRegular) {
          return Visit::kContinue;
        }
        std::string text = pel::base::to_utf8_lossy(entry.path);
        if (known.contains(text)) return Visit::kContinue;
        const auto size = regular_file_size(entry);
        if (!size || !seen.first_time(folder, text)) return Visit::kContinue;
        found.push_back({std::move(text), file_name_or_unknown(entry.path), *size});
        return Visit::kContinue;
      },
      kSupported, report);
  if (!walked) return std::unexpected(std::string(kIndexingCancelled));
  return found;
}

bool has_new_gifs(std::span<const IndexedFolder> folders, const PathSet& known,
                  const ManagedFolders& managed) {
  const auto walked = walk_library(
      folders, nullptr, managed, kNoLog, kNoLog, [&](const IndexedFolder&, const WalkEntry& entry) {
        // Below the root the listing's own entry type is the link-free metadata already; only
        // the size would need a stat, and this walk has no use for it.
        const bool regular = entry.dir_fd == AT_FDCWD ? regular_file_size(entry).has_value()
                                                      : entry.kind == EntryKind::kRegular;
        if (!regular) return Visit::kContinue;
        if (known.empty()) return Visit::kStop;
        if (pel::base::is_valid_utf8(entry.path)
                ? !known.contains(entry.path)
                : !known.contains(pel::base::to_utf8_lossy(entry.path))) {
          return Visit::kStop;
        }
        return Visit::kContinue;
      });
  return walked.has_value() && !*walked;
}

std::expected<std::vector<GifItem>, std::string> scan_with_progress(
    std::shared_ptr<CancelFlag> cancel, std::vector<IndexedFolder> folders,
    const BlockingRunner& run_blocking, WalkReport* report) {
  std::expected<std::vector<GifItem>, std::string> result =
      std::unexpected(std::string("the scan did not run"));
  const auto joined = run_blocking([&result, report, cancel, folders = std::move(folders)] {
    result = fast_scan_files(folders, *cancel, ManagedFolders::current(), report);
  });
  if (!joined) return std::unexpected(joined.error());
  return result;
}

}  // namespace pel::agents::indexer
