#pragma once
// Deleting library files: each goes to the platform's Trash, never unlinked.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "agents/models/gif_item.hpp"
#include "agents/models/uuid.hpp"
#include "json/writer.hpp"
#include "platform/trash.hpp"

namespace pel::agents {

class FileOperationsAgent {
 public:
  explicit FileOperationsAgent(std::shared_ptr<platform::Trash> trash);

  // Moves one regular file (symbolic links followed for the test) to the Trash. Errors:
  // "File does not exist: {path}", "Path is not a file: {path}",
  // "Failed to move file to trash: {reason}".
  std::expected<void, std::string> move_to_trash(const std::string& path) const;

 private:
  std::shared_ptr<platform::Trash> trash_;
};

struct BatchDeleteFailure {
  Uuid id;
  std::string error;
  friend bool operator==(const BatchDeleteFailure&, const BatchDeleteFailure&) = default;
};

struct BatchDeleteResult {
  std::vector<Uuid> deleted_ids;  // in request order; an id asked twice is listed twice
  std::vector<BatchDeleteFailure> failures;
  friend bool operator==(const BatchDeleteResult&, const BatchDeleteResult&) = default;
};

void write_json(json::Writer& w, const BatchDeleteFailure& failure);
void write_json(json::Writer& w, const BatchDeleteResult& result);

// For each requested id in order: the first of `items` with that id is trashed; an id with no
// item fails with "GIF not found"; a file that is already gone counts as deleted without a Trash
// operation. One failure never stops the batch.
BatchDeleteResult process_duplicate_deletions(std::span<const Uuid> ids,
                                              std::span<const GifItem> items,
                                              const FileOperationsAgent& agent);

}  // namespace pel::agents
