#pragma once
// The pasteboard writer: puts one GIF (its bytes, its file URL and text) or several files (file
// URLs only) on the system clipboard. The clipboard agent checks and reads the files; a writer
// only writes.
//
// Forms: the GTK clipboard (shells/gtk, owned on the main thread), the macOS `osascript` script
// (platform/macos, built as text), and a recording form for tests (shells/headless).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pel::platform {

struct PasteboardError {
  enum class Kind {
    NotStarted,  // the writer could not be started at all (no clipboard, no tool)
    Refused,     // the writer ran and failed; `text` is its own description
  };
  Kind kind = Kind::Refused;
  std::string text;
};

// One library file for a single copy. `bytes` is the file's whole content, also written to
// `temp_copy` (a private temporary file that is removed once the write has returned).
struct SingleCopy {
  std::string_view bytes;
  std::filesystem::path temp_copy;
  std::string file_path;  // the library file, as the item names it
};

class PasteboardWriter {
 public:
  virtual ~PasteboardWriter() = default;

  // Offers the GIF bytes first (so that applications prefer the animation to a still image),
  // then the file URL and text flavours. Empty bytes are refused with "Failed to read GIF data
  // from temp file" and leave the clipboard as it was; a refused write leaves it as it was too.
  virtual std::expected<void, PasteboardError> write_single(const SingleCopy& copy) = 0;

  // Replaces the clipboard with file URLs of `paths`, in order (never empty).
  virtual std::expected<void, PasteboardError> write_files(
      const std::vector<std::string>& paths) = 0;
};

}  // namespace pel::platform
