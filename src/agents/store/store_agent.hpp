#pragma once
// The owner of the snapshot file: where it lies, reading it (with the copy from a legacy
// application folder while it is missing), bringing old documents up to date, and saving.
// Keeps no copy of the library. Used under the AppState store lock only.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agents/models/snapshot.hpp"

namespace pel::agents {

struct StoreAgent {
  std::filesystem::path path;         // the snapshot file
  bool allow_legacy_fallback = true;  // look in the legacy folders while the file is missing

  static constexpr std::string_view kSnapshotFileName = "gif-library-snapshot.json";

  // Application-support folder (or "/tmp") / app_dir_name / "gif-library-snapshot.json".
  static std::filesystem::path snapshot_path_for_app_dir(std::string_view app_dir_name);
  // The first legacy snapshot path where something exists ("PelLoma", then "Pel Loma Dev").
  static std::optional<std::filesystem::path> find_legacy_snapshot_path();
  // Version V2, and no folders inside the application's own data folders.
  static void migrate_snapshot(GifLibrarySnapshot& snapshot);

  static constexpr std::string_view kUnreadableSuffix = ".unreadable";

  // The file's document, migrated; a legacy file's document, migrated and copied to `path`; or
  // the default document. Errors are the system's or the JSON reader's text. A failure to read
  // a file that exists at `path` marks it as unreadable; a successful load clears the mark.
  std::expected<GifLibrarySnapshot, std::string> load() const;
  // Replaces the file atomically with the document in indented form, owner-only. While the file
  // is marked unreadable it is first renamed to `path` + ".unreadable" (replacing an older one),
  // so the user's document is never overwritten by a library that could not start from it; when
  // that rename fails, nothing is saved.
  std::expected<void, std::string> save(const GifLibrarySnapshot& snapshot) const;

  // The path whose file the last load could not read. Mutable because it records what load()
  // found on disk rather than any setting of the store, and the const load/save interface is
  // what every caller holds; guarded, like the rest of the agent, by the AppState store lock.
  mutable std::optional<std::filesystem::path> unreadable_snapshot = std::nullopt;
};

}  // namespace pel::agents
