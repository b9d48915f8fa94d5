#pragma once
// The macOS pasteboard writer: `osascript` running a JavaScript for Automation script. Every
// outside value (paths) is JSON-encoded into the script text (json/script_literal.hpp), so no path
// can change what the script does. Built and tested as text here; it runs only on macOS.

#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.hpp"

namespace pel::platform {

// The single-item script: the GIF bytes from `temp_path` first, then the file URL of
// `file_path` and the text flavours; the pasteboard is cleared only once the item is complete.
std::string macos_single_copy_script(std::string_view temp_path, std::string_view file_path);
// The multi-item script: file URLs only.
std::string macos_multi_copy_script(const std::vector<std::string>& paths);
// "osascript", "-l", "JavaScript", "-e", script.
std::vector<std::string> osascript_argv(std::string script);

class MacosPasteboard final : public PasteboardWriter {
 public:
  std::expected<void, PasteboardError> write_single(const SingleCopy& copy) override;
  std::expected<void, PasteboardError> write_files(const std::vector<std::string>& paths) override;
};

}  // namespace pel::platform
