/*
 * Moves library files to the Trash, singly or as a batch of ids, and writes the batch's outcome as
 * JSON. The batch looks each id up among the items, tests the file on disk and passes the path to
 * the agent, whose error text becomes that id's failure. The items are only read here, so taking
 * the deleted ones out of the library is left to the caller, guided by deleted_ids.
 */
#include "agents/file_operations/file_operations_agent.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "json/record.hpp"

namespace pel::agents {
namespace {

enum class FileState { missing, regular, other };

// Follows symbolic links, as the user sees the file.
FileState file_state(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileState::missing;
  return S_ISREG(info.st_mode) ? FileState::regular : FileState::other;
}

}  // namespace

FileOperationsAgent::FileOperationsAgent(std::shared_ptr<platform::Trash> trash)
    : trash_(std::move(trash)) {}

std::expected<void, std::string> FileOperationsAgent::move_to_trash(const std::string& path) const {
  // The state is tested before the Trash is called, so a folder is refused here and never handed
  // to it.
  switch (file_state(path)) {
    case FileState::missing:
      return std::unexpected("File does not exist: " + path);
    case FileState::other:
      return std::unexpected("Path is not a file: " + path);
    case FileState::regular:
      break;
  }
  if (auto moved = trash_->move_to_trash(path); !moved) {
    return std::unexpected("Failed to move file to trash: " + moved.error());
  }
  return {};
}

namespace {

constexpr json::Record kBatchDeleteFailure{
    "BatchDeleteFailure",
    json::field<&BatchDeleteFailure::id>("id"),
    json::field<&BatchDeleteFailure::error>("error"),
};

constexpr json::Record kBatchDeleteResult{
    "BatchDeleteResult",
    json::field<&BatchDeleteResult::deleted_ids>("deleted_ids"),
    json::field<&BatchDeleteResult::failures>("failures"),
};

}  // namespace

void write_json(json::Writer& w, const BatchDeleteFailure& failure) {
  json::write_record(w, failure, kBatchDeleteFailure);
}

void write_json(json::Writer& w, const BatchDeleteResult& result) {
  json::write_record(w, result, kBatchDeleteResult);
}

BatchDeleteResult process_duplicate_deletions(std::span<const Uuid> ids,
                                              std::span<const GifItem> items,
                                              const FileOperationsAgent& agent) {
  BatchDeleteResult result;
  // Each pass adds the id to exactly one of the two lists. For the ids A, A the first pass trashes
  // the file; the second still finds the item, sees the file missing and lists A as deleted again.
  for (const Uuid& id : ids) {
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const GifItem& candidate) { return candidate.id == id; });
    if (item == items.end()) {
      result.failures.push_back({id, "GIF not found"});
      continue;
    }
    // Already gone from disk: nothing to trash, and the item should leave the library.
    if (file_state(item->file_path) == FileState::missing) {
      result.deleted_ids.push_back(id);
      continue;
    }
    // The agent tests the file once more, so one that vanishes after the check above is reported
    // as a failure, not as deleted.
    if (auto moved = agent.move_to_trash(item->file_path); !moved) {
      result.failures.push_back({id, std::move(moved.error())});
      continue;
    }
    result.deleted_ids.push_back(id);
  }
  return result;
}

}  // namespace pel::agents
