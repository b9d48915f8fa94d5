#pragma once
// The pasteboard agent: checks and reads library files and hands them to the pasteboard writer,
// one GIF with its bytes, or several files as file URLs. Callers hold AppState's clipboard lock,
// which serialises every copy.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agents/models/gif_item.hpp"
#include "platform/pasteboard.hpp"

namespace pel::agents {

struct ClipboardError {
  enum class Kind { FileMissing, TooLarge, ReadFailed };
  Kind kind = Kind::ReadFailed;
  std::string message;     // FileMissing, ReadFailed
  std::int64_t size = 0;   // TooLarge, in bytes
  std::int64_t limit = 0;  // TooLarge, in bytes

  static ClipboardError file_missing(std::string message);
  static ClipboardError too_large(std::int64_t size, std::int64_t limit);
  static ClipboardError read_failed(std::string message);

  // "File missing: {}", "GIF is too large ({} bytes); limit is {} bytes", "Read failed: {}".
  std::string text() const;
  friend bool operator==(const ClipboardError&, const ClipboardError&) = default;
};

// The limit start-up gives the agent, in bytes (50 MiB).
inline constexpr std::int64_t kDefaultMaxClipboardFileSize = 52'428'800;

struct ClipboardAgent {
  std::optional<std::int64_t> max_file_size;  // in bytes; absent: no limit
  std::shared_ptr<platform::PasteboardWriter> writer;
  // Where the temporary copy of a single copy goes; empty: the per-user temporary folder.
  std::filesystem::path temp_dir;

  // One file: its bytes, its file URL and text. A temporary copy ("gif_clipboard_<uuid>.tmp",
  // created exclusively, owner-only) exists only while the writer runs.
  std::expected<void, ClipboardError> copy_to_clipboard(const GifItem& item) const;

  // Several files as file URLs. Items whose file is gone or too large are skipped; answers the
  // ids of the copied items in input order.
  std::expected<std::vector<std::string>, ClipboardError> copy_multiple_to_clipboard(
      std::span<const GifItem> items) const;
};

}  // namespace pel::agents
