#include "agents/store/store_agent.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "agents/store/data_folder.hpp"
#include "base/file.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "json/reader.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"
#include "platform/log.hpp"

namespace pel::agents {
namespace {

void log(std::string_view message, const std::filesystem::path& path) {
  platform::log_line("[StoreAgent] " + std::string(message) + base::path_to_utf8(path));
}

// Something exists there (a file, a folder, anything stat can see).
bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Paths compared component by component: repeated separators, "." components and a trailing
// separator make no difference.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto parts = [](const std::filesystem::path& p) {
    std::vector<std::filesystem::path> out;
    for (const auto& part : p) {
      if (part.empty() || part == ".") continue;
      out.push_back(part);
    }
    return out;
  };
  return parts(a) == parts(b);
}

std::optional<StoreAgent::FileStamp> stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto ns = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return StoreAgent::FileStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// `read` (when given) receives the number of bytes read and the file's stamp, when the file
// stayed the same while it was read.
std::expected<GifLibrarySnapshot, std::string> read_snapshot(
    const std::filesystem::path& path, std::string_view read_line,
    std::optional<StoreAgent::KeptDocument>* read = nullptr) {
  if (auto folder = store::check_data_folder(path.parent_path()); !folder) {
    return std::unexpected(folder.error());
  }
  const auto before = read ? stamp_of(path) : std::nullopt;
  auto bytes = base::read_file(path, {.max_bytes = kLibraryFileByteLimit});
  if (!bytes) return std::unexpected(bytes.error().text());
  platform::log_line("[StoreAgent] " + std::string(read_line) + std::to_string(bytes->size()));
  if (read && before && stamp_of(path) == before &&
      static_cast<std::size_t>(before->size) == bytes->size()) {
    read->emplace(StoreAgent::KeptDocument{{}, *before, bytes->size(), {}});
  }
  auto snapshot = json::from_text<GifLibrarySnapshot>(*bytes);
  if (!snapshot) return std::unexpected(snapshot.error());
  return snapshot;
}

// Moves `path` to the first free name of `path` + ".unreadable", ".unreadable.2", ".unreadable.3"
// and so on, with a rename that never replaces, so no copy kept earlier is lost. Answers the new
// name, or the errno of the first failure that is not a taken name.
std::expected<std::filesystem::path, int> move_aside(const std::filesystem::path& path) {
  for (unsigned n = 1;; ++n) {
    std::filesystem::path kept = path;
    kept += StoreAgent::kUnreadableSuffix;
    if (n > 1) kept += "." + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
      return kept;
    }
    int failure = errno;
    if (failure == EINVAL || failure == ENOSYS) {
      // A file system without the non-replacing rename: look first (the store lock keeps this
      // program from racing itself).
      struct stat st {};
      if (::lstat(kept.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), kept.c_str()) == 0) return kept;
      failure = errno;
    }
    if (failure != EEXIST) return std::unexpected(failure);
  }
}

// The snapshot's indented text at `target`, written as it is made: a library of any size takes
// one piece of memory here rather than its whole text (a block of several MB, in fresh pages at
// every save).
std::expected<void, base::FileError> write_snapshot_file(const std::filesystem::path& target,
                                                         const GifLibrarySnapshot& snapshot) {
  return base::write_file_atomically_in_pieces(target, [&](const base::PutBytes& put) {
    json::write_indented(snapshot, put);
    return std::expected<void, base::FileError>();
  });
}

// The file a save writes: the snapshot file, or, when that is a symbolic link (a library kept in
// a synced folder), the file it leads to, so the link stays and its target gets the update.
std::expected<std::filesystem::path, std::string> file_to_write(const std::filesystem::path& path) {
  auto target = base::link_target(path);
  if (!target) return std::unexpected(target.error().text());
  return *target;
}

}  // namespace

std::filesystem::path StoreAgent::snapshot_path_for_app_dir(std::string_view app_dir_name) {
  const std::filesystem::path base = platform::application_support_dir().value_or(
      std::filesystem::path(platform::kFallbackDataDir));
  return base / app_dir_name / kSnapshotFileName;
}

std::optional<std::filesystem::path> StoreAgent::find_legacy_snapshot_path() {
  for (const std::string_view name : {platform::kAppFolderNames[1], platform::kAppFolderNames[2]}) {
    auto candidate = snapshot_path_for_app_dir(name);
    log("Checking legacy snapshot path: ", candidate);
    if (entry_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

void StoreAgent::migrate_snapshot(GifLibrarySnapshot& snapshot) {
  snapshot.version = Version::V2;
  const auto app_support = platform::application_support_dir();
  std::erase_if(snapshot.indexed_folders, [&](const IndexedFolder& folder) {
    return platform::is_managed_app_data_path(folder.path, app_support);
  });
}

std::expected<const GifLibrarySnapshot*, std::string> StoreAgent::load_and_keep() const {
  std::optional<KeptDocument> read;
  auto snapshot = load(&read, nullptr);
  if (!snapshot) return std::unexpected(snapshot.error());
  if (!read) {
    // Not read from the file at `path` (a default or legacy document): nothing to hand on, so
    // the next load looks at the folders again.
    kept.emplace(KeptDocument{std::move(*snapshot), {}, 0, {}});
    const GifLibrarySnapshot* document = &kept->document;
    return document;
  }
  read->document = std::move(*snapshot);
  kept = std::move(read);
  return &kept->document;
}

void StoreAgent::keep_made(const std::function<std::string(GifLibrarySnapshot&)>& make) const {
  if (kept) kept->made = make(kept->document);
}

std::expected<GifLibrarySnapshot, std::string> StoreAgent::load() const {
  return load(nullptr, nullptr);
}

std::expected<GifLibrarySnapshot, std::string> StoreAgent::load(std::string& made) const {
  return load(nullptr, &made);
}

std::expected<GifLibrarySnapshot, std::string> StoreAgent::load(std::optional<KeptDocument>* read,
                                                                std::string* made) const {
  std::optional<KeptDocument> handed = std::exchange(kept, std::nullopt);
  log("Loading snapshot from: ", path);
  if (entry_exists(path)) {
    log("Reading snapshot bytes from: ", path);
    if (handed && handed->bytes > 0 && store::check_data_folder(path.parent_path()) &&
        stamp_of(path) == handed->stamp) {
      // The file is the one read moments ago: its document, already read and migrated, with
      // the lines of that read.
      platform::log_line("[StoreAgent] Read snapshot bytes: " + std::to_string(handed->bytes));
      unreadable_snapshot.reset();
      if (made) *made = std::move(handed->made);
      return std::move(handed->document);
    }
    auto snapshot = read_snapshot(path, "Read snapshot bytes: ", read);
    if (!snapshot) {
      if (read) read->reset();
      unreadable_snapshot = path;
      return snapshot;
    }
    unreadable_snapshot.reset();
    migrate_snapshot(*snapshot);
    return snapshot;
  }
  unreadable_snapshot.reset();
  log("Snapshot missing at: ", path);
  std::optional<std::filesystem::path> legacy;
  if (!allow_legacy_fallback) {
    log("Legacy fallback disabled for custom snapshot path: ", path);
  } else {
    legacy = find_legacy_snapshot_path();
  }
  if (legacy) {
    log("Found legacy snapshot at: ", *legacy);
    auto snapshot = read_snapshot(*legacy, "Read legacy snapshot bytes: ");
    if (!snapshot) return snapshot;
    migrate_snapshot(*snapshot);
    if (!same_components(*legacy, path)) {
      // The copy is a convenience: when it fails, the next load falls back again.
      const auto target = file_to_write(path);
      if (store::create_data_folder(path.parent_path()) && target &&
          write_snapshot_file(*target, *snapshot)) {
        log("Migrated legacy snapshot to: ", path);
      }
    }
    return snapshot;
  }
  platform::log_line("[StoreAgent] No legacy snapshot found; using default.");
  return GifLibrarySnapshot{};
}

std::expected<void, std::string> StoreAgent::save(const GifLibrarySnapshot& snapshot) const {
  auto saved = write(snapshot);
  if (!saved) {
    platform::log_line("[StoreAgent] Failed to save snapshot to " + base::path_to_utf8(path) +
                       ": " + saved.error());
  }
  return saved;
}

std::expected<void, std::string> StoreAgent::write(const GifLibrarySnapshot& snapshot) const {
  kept.reset();  // whatever the save's outcome, the file may no longer be what was read
  if (auto folder = store::create_data_folder(path.parent_path()); !folder) return folder;
  const auto target = file_to_write(path);
  if (!target) return std::unexpected(target.error());
  if (unreadable_snapshot && *unreadable_snapshot == path) {
    // A rename keeps the user's bytes exactly as they were; ENOENT means the file has gone
    // since the load, so there is nothing left to keep.
    const auto moved = move_aside(*target);
    if (moved) {
      log("Kept unreadable snapshot as ", *moved);
    } else if (moved.error() != ENOENT) {
      return std::unexpected("Could not keep the unreadable snapshot " + base::path_to_utf8(path) +
                             " before saving: " + base::os_error_text(moved.error()));
    }
    unreadable_snapshot.reset();
  }
  auto written = write_snapshot_file(*target, snapshot);
  if (!written) return std::unexpected(written.error().text());
  return {};
}

}  // namespace pel::agents
