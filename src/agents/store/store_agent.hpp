#pragma once
// The owner of the snapshot file: where it lies, reading it (with the copy from a legacy
// application folder while it is missing), bringing old documents up to date, and saving.
// Keeps no copy of the library, except the one document start-up hands from its read of the
// stored language to the page's first load (load_and_keep). Used under the AppState store lock
// only.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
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
  // is marked unreadable it is first renamed to `path` + ".unreadable" (or, when that name is
  // taken by a copy kept earlier, ".unreadable.2", ".unreadable.3", ...), so the user's document
  // is never overwritten by a library that could not start from it; when that rename fails,
  // nothing is saved. A failure is logged: the page may end without another word on it.
  std::expected<void, std::string> save(const GifLibrarySnapshot& snapshot) const;

  // load(), keeping the document it read from the file at `path` for the next load(), which
  // then answers it (with the same lines) instead of reading and parsing the file again, as
  // long as the file is still the one that was read (same device, inode, size and times). A
  // save drops it. Start-up reads the stored language this way, so the page's first load finds
  // the library already read. The pointer is valid under the store lock until the next load or
  // save.
  std::expected<const GifLibrarySnapshot*, std::string> load_and_keep() const;
  // Runs `make` on the document load_and_keep kept, which it may complete as the next load's
  // caller would, and keeps the text it answers with it (start-up makes the page's first load
  // answer while the page is still starting). Nothing when no document is kept.
  void keep_made(const std::function<std::string(GifLibrarySnapshot&)>& make) const;
  // load(); when it answers the kept document, `made` receives the text keep_made kept with it
  // (else it is left empty).
  std::expected<GifLibrarySnapshot, std::string> load(std::string& made) const;

  // What identifies the content of the snapshot file between two looks at it.
  struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };
  struct KeptDocument {
    GifLibrarySnapshot document;
    FileStamp stamp;
    std::size_t bytes = 0;  // the file's size as read, for the replayed line
    std::string made;       // keep_made's text of the document; empty when none
  };
  // Mutable for the same reason as unreadable_snapshot below: load() records what it read.
  mutable std::optional<KeptDocument> kept = std::nullopt;

  // The path whose file the last load could not read. Mutable because it records what load()
  // found on disk rather than any setting of the store, and the const load/save interface is
  // what every caller holds; guarded, like the rest of the agent, by the AppState store lock.
  mutable std::optional<std::filesystem::path> unreadable_snapshot = std::nullopt;

 private:
  // load(); when `read` is given and the document came from the file at `path`, it receives the
  // file's stamp and size as they were while it was read.
  std::expected<GifLibrarySnapshot, std::string> load(std::optional<KeptDocument>* read,
                                                      std::string* made) const;
  // save(), without its log line.
  std::expected<void, std::string> write(const GifLibrarySnapshot& snapshot) const;
};

}  // namespace pel::agents
