/*
 * Writes the library to a file as indented JSON, and reads such a file back either in place of the
 * current library or merged into it. An import is read and parsed completely before
 * `replace_library` is called, so an unreadable or malformed file changes nothing. The answer is
 * then serialised from the new document through a second callback.
 */
#include "commands/exchange.hpp"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/file.hpp"
#include "commands/library_change.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace pel::commands {

agents::GifLibrarySnapshot merge_snapshots(agents::GifLibrarySnapshot current,
                                           agents::GifLibrarySnapshot imported) {
  // Look every imported entry up before appending anything: appending may move the current
  // entries, and the sets hold views of their paths.
  {
    std::unordered_set<std::string_view> known;
    known.reserve(current.indexed_folders.size());
    for (const auto& folder : current.indexed_folders) known.insert(folder.path);
    std::vector<agents::IndexedFolder> added;
    // With current paths A and B and imported B and C, only C is moved to `added`; B keeps the
    // current entry with its id and display name.
    for (auto& folder : imported.indexed_folders)
      if (!known.contains(folder.path)) added.push_back(std::move(folder));
    known.clear();
    for (auto& folder : added) current.indexed_folders.push_back(std::move(folder));
  }
  {
    std::unordered_set<std::string_view> known;
    known.reserve(current.gifs.size());
    for (const auto& item : current.gifs) known.insert(item.file_path);
    std::vector<agents::GifItem> added;
    for (auto& item : imported.gifs)
      if (!known.contains(item.file_path)) added.push_back(std::move(item));
    known.clear();
    // One reservation for the final size, so the appends below do not reallocate again.
    current.gifs.reserve(current.gifs.size() + added.size());
    for (auto& item : added) current.gifs.push_back(std::move(item));
  }
  // `try_emplace` leaves an existing tag alone, so the current colour wins over the imported one.
  for (auto& [tag, colour] : imported.tag_colors) current.tag_colors.try_emplace(tag, colour);
  return current;
}

Answer<void> export_library(const CommandContext& ctx, std::string file_path) {
  // The lock is held through both serialising and writing, which avoids a copy of the library but
  // makes other users of the snapshot wait for the disk.
  auto snapshot = ctx.state.snapshot.lock();
  const std::string text = json::to_indented(*snapshot);
  if (auto written = base::write_file_atomically(file_path, text); !written)
    return std::unexpected("Failed to write file: " + written.error().description());
  return {};
}

Answer<WrittenAnswer> import_library(const CommandContext& ctx, std::string file_path,
                                     bool replace) {
  auto bytes = base::read_file(file_path, {.max_bytes = agents::kLibraryFileByteLimit});
  if (!bytes) return std::unexpected("Failed to read file: " + bytes.error().description());
  auto imported = json::from_text<agents::GifLibrarySnapshot>(*bytes);
  if (!imported) return std::unexpected("Invalid library file format: " + imported.error());

  // The answer is written from the new in-memory document, not from a copy of it.
  WrittenAnswer answer;
  auto replaced = replace_library(
      ctx.state,
      [&](const agents::GifLibrarySnapshot& current) {
        // Either branch consumes `imported`, so this callback can do its work only once. `current`
        // is const and is therefore copied into the merge.
        return Answer<agents::GifLibrarySnapshot>(
            replace ? std::move(*imported) : merge_snapshots(current, std::move(*imported)));
      },
      [&](const agents::GifLibrarySnapshot& library) { answer.json = json::to_compact(library); });
  if (!replaced) return std::unexpected("Failed to save imported library: " + replaced.error());
  return answer;
}

}  // namespace pel::commands
