#pragma once
// The desktop launcher: shows a folder in the file manager, or reveals a file there with it
// selected. Paths go to the tools as single arguments, never through a shell.

#include <expected>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace pel::platform {

class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;

  // Opens `folder` in the file manager and waits for the tool; its exit status is not looked
  // at. Fails only when no tool could be started (the system's error text).
  virtual std::expected<void, std::string> open_folder(const std::string& folder) = 0;

  // Reveals `file` in its folder and waits. `stdio` says whether the tool shares the program's
  // standard streams. Answers how the tool ended (0 on success), or why none could be started.
  virtual std::expected<ProcessExit, std::string> reveal(const std::string& file, Stdio stdio) = 0;
};

// The macOS form as data: `open` with the folder, or `open -R` with the file. A path that starts
// with "-" is passed as "./" + path so that the tool cannot read it as an option.
std::vector<std::string> macos_open_folder_argv(const std::string& folder);
std::vector<std::string> macos_reveal_argv(const std::string& file);

// "file://" followed by the absolute path, each byte outside the unreserved set and "/"
// percent-encoded (RFC 8089 / RFC 3986).
std::string file_uri(const std::string& absolute_path);

}  // namespace pel::platform
