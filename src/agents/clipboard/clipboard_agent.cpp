/*
 * Puts library GIFs on the pasteboard through a PasteboardWriter and turns each failure into a
 * ClipboardError. A single copy measures the file, reads it, writes a temporary copy, calls the
 * writer and removes that copy again. A multiple copy passes on only paths and quietly drops
 * unusable items, failing only if none is left or the writer fails. The agent's methods are const
 * and keep nothing between calls.
 */
#include "agents/clipboard/clipboard_agent.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "agents/models/uuid.hpp"
#include "base/file.hpp"
#include "base/os_error.hpp"

namespace pel::agents {

namespace {

std::string system_error(int error) { return base::os_error_description(error); }

// The length of the file at `path`, symbolic links followed; the errno on failure.
std::expected<std::int64_t, int> file_length(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return static_cast<std::int64_t>(st.st_size);
}

// A configured folder is used as it is, without a check that it exists. The error_code overload
// keeps a failed lookup from throwing, and "/tmp" then stands in.
std::filesystem::path temp_folder(const std::filesystem::path& configured) {
  if (!configured.empty()) return configured;
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : dir;
}

// The caller's prefix is used only when the writer ran and refused. A writer that never started
// gets the fixed wording instead, so a missing writer reads "Read failed: Failed to run osascript:
// no pasteboard is available" from text().
ClipboardError writer_error(const platform::PasteboardError& e, std::string_view refused_prefix) {
  if (e.kind == platform::PasteboardError::Kind::NotStarted)
    return ClipboardError::read_failed("Failed to run osascript: " + e.text);
  return ClipboardError::read_failed(std::string(refused_prefix) + e.text);
}

}  // namespace

ClipboardError ClipboardError::file_missing(std::string message) {
  return {Kind::FileMissing, std::move(message), 0, 0};
}
// The message stays empty because text() builds the wording from the two numbers.
ClipboardError ClipboardError::too_large(std::int64_t size, std::int64_t limit) {
  return {Kind::TooLarge, {}, size, limit};
}
ClipboardError ClipboardError::read_failed(std::string message) {
  return {Kind::ReadFailed, std::move(message), 0, 0};
}

std::string ClipboardError::text() const {
  switch (kind) {
    case Kind::FileMissing:
      return "File missing: " + message;
    case Kind::TooLarge:
      return "GIF is too large (" + std::to_string(size) + " bytes); limit is " +
             std::to_string(limit) + " bytes";
    case Kind::ReadFailed:
      break;
  }
  return "Read failed: " + message;
}

std::expected<void, ClipboardError> ClipboardAgent::copy_to_clipboard(const GifItem& item) const {
  // Any failure of this first look, whatever its errno, counts as a missing file and carries the
  // path. If only the second look fails, the error is a read failure with the system's
  // description.
  if (!file_length(item.file_path))
    return std::unexpected(ClipboardError::file_missing(item.file_path));
  auto length = file_length(item.file_path);
  if (!length) return std::unexpected(ClipboardError::read_failed(system_error(length.error())));
  // The limit is inclusive: with 52,428,800 a file of exactly that size passes and one byte more
  // is refused.
  if (max_file_size && *length > *max_file_size)
    return std::unexpected(ClipboardError::too_large(*length, *max_file_size));

  // The limit applies to the read too, as the file may have grown since it was measured. A
  // negative limit never reaches the cast, because the check above has then refused every file.
  auto bytes = base::read_file(
      item.file_path, {.max_bytes = max_file_size ? static_cast<std::uint64_t>(*max_file_size)
                                                  : std::numeric_limits<std::uint64_t>::max()});
  if (!bytes) return std::unexpected(ClipboardError::read_failed(bytes.error().description()));

  const auto temp_path =
      temp_folder(temp_dir) / ("gif_clipboard_" + Uuid::new_v4().to_string() + ".tmp");
  // Never replaces a file of that name; it lives only while the writer runs, so nothing is
  // flushed to disk.
  if (auto written =
          base::write_file_atomically(temp_path, *bytes, {.durable = false, .replace = false});
      !written)
    return std::unexpected(
        ClipboardError::read_failed("Failed to write temp file: " + written.error().description()));

  std::expected<void, platform::PasteboardError> result =
      writer ? writer->write_single({*bytes, temp_path, item.file_path})
             : std::unexpected(platform::PasteboardError{
                   platform::PasteboardError::Kind::NotStarted, "no pasteboard is available"});
  std::error_code ignored;
  // Runs before the result is examined, so the temporary copy goes on failure as well. The writer
  // must be done with temp_path when it returns. A failed removal is ignored and does not turn a
  // good copy into an error.
  std::filesystem::remove(temp_path, ignored);
  if (!result)
    return std::unexpected(writer_error(result.error(), "Failed to copy to clipboard: "));
  return {};
}

std::expected<std::vector<std::string>, ClipboardError> ClipboardAgent::copy_multiple_to_clipboard(
    std::span<const GifItem> items) const {
  // No items is a success that leaves the pasteboard alone, unlike a list whose items were all
  // skipped, which is an error below.
  if (items.empty()) return std::vector<std::string>{};
  std::vector<std::string> paths;
  std::vector<std::string> ids;
  for (const GifItem& item : items) {
    auto length = file_length(item.file_path);
    if (!length) continue;
    if (max_file_size && *length > *max_file_size) continue;
    // Path and id are added together, so the ids name exactly the files handed over: if the second
    // of three is gone, the first and third ids come back.
    paths.push_back(item.file_path);
    ids.push_back(item.id.to_string());
  }
  if (paths.empty()) return std::unexpected(ClipboardError::file_missing("No valid files to copy"));

  std::expected<void, platform::PasteboardError> result =
      writer ? writer->write_files(paths)
             : std::unexpected(platform::PasteboardError{
                   platform::PasteboardError::Kind::NotStarted, "no pasteboard is available"});
  // A writer failure fails the whole call, and no ids are returned.
  if (!result)
    return std::unexpected(
        writer_error(result.error(), "Failed to copy multiple files to clipboard: "));
  return ids;
}

}  // namespace pel::agents
