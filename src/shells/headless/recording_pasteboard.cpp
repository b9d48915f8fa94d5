/*
 * Stands in for a system pasteboard by keeping only the latest accepted write and a count of such
 * writes. Each write tests the forced failure first, then replaces the contents under the mutex,
 * and reports after releasing it so that the observer may read the contents back.
 */
#include "shells/headless/recording_pasteboard.hpp"

#include <filesystem>
#include <utility>

namespace pel::shells {

RecordingPasteboard::RecordingPasteboard(std::function<void(const nlohmann::json&)> report)
    : report_(std::move(report)) {}

std::expected<void, platform::PasteboardError> RecordingPasteboard::write_single(
    const platform::SingleCopy& copy) {
  {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // Noted before any refusal, so a failed single write updates it too. With the error code
    // overload, a file that cannot be examined counts as absent instead of throwing.
    temp_present_ = std::filesystem::is_regular_file(copy.temp_copy, ec);
    if (failure_) return std::unexpected(*failure_);
    if (copy.bytes.empty())
      return std::unexpected(platform::PasteboardError{platform::PasteboardError::Kind::Refused,
                                                       "Failed to read GIF data from temp file"});
    contents_ = RecordedPasteboard{std::string(copy.bytes), {copy.file_path}, copy.file_path};
    ++writes_;
  }
  if (report_)
    report_({{"shell", "pasteboard_write"},
             {"files", {copy.file_path}},
             {"gif_bytes", copy.bytes.size()}});
  return {};
}

std::expected<void, platform::PasteboardError> RecordingPasteboard::write_files(
    const std::vector<std::string>& paths) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    // Replaces the whole record, so data and text from an earlier single copy do not linger.
    contents_ = RecordedPasteboard{{}, paths, {}};
    ++writes_;
  }
  if (report_) report_({{"shell", "pasteboard_write"}, {"files", paths}});
  return {};
}

std::optional<RecordedPasteboard> RecordingPasteboard::contents() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

int RecordingPasteboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void RecordingPasteboard::fail_with(std::optional<platform::PasteboardError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

bool RecordingPasteboard::temp_copy_was_present() const {
  std::lock_guard lock(mutex_);
  return temp_present_;
}

}  // namespace pel::shells
