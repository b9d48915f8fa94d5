#pragma once
// A pasteboard writer that keeps what was written, for tests and the command runner. It behaves
// like the real writers where callers can tell: empty GIF data is refused and leaves the
// contents as they were; a refusal can be forced.

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.hpp"

namespace pel::shells {

struct RecordedPasteboard {
  std::string gif_bytes;           // single copy: the GIF data
  std::vector<std::string> files;  // the files offered as file URLs
  std::string text;                // single copy: the plain-text flavour (the file's path)
  bool operator==(const RecordedPasteboard&) const = default;
};

class RecordingPasteboard final : public platform::PasteboardWriter {
 public:
  // `report` receives {"shell": "pasteboard_write", ...} for every accepted write.
  explicit RecordingPasteboard(std::function<void(const nlohmann::json&)> report = {});

  std::expected<void, platform::PasteboardError> write_single(
      const platform::SingleCopy& copy) override;
  std::expected<void, platform::PasteboardError> write_files(
      const std::vector<std::string>& paths) override;

  std::optional<RecordedPasteboard> contents() const;
  int writes() const;
  // Makes every later write fail with this error (nullopt: writes succeed again).
  void fail_with(std::optional<platform::PasteboardError> error);
  // Whether the temporary copy existed while the last single write ran.
  bool temp_copy_was_present() const;

 private:
  std::function<void(const nlohmann::json&)> report_;
  mutable std::mutex mutex_;  // guards everything below
  std::optional<RecordedPasteboard> contents_;
  std::optional<platform::PasteboardError> failure_;
  int writes_ = 0;
  bool temp_present_ = false;
};

}  // namespace pel::shells
