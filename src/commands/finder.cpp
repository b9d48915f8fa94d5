#include "commands/finder.hpp"

#include <filesystem>

namespace pel::commands {

namespace {

platform::DesktopLauncher* launcher(const CommandContext& ctx) {
  return ctx.state.services.launcher.get();
}

constexpr const char* kNoLauncher = "no file manager is available";

}  // namespace

Answer<void> open_folder(const CommandContext& ctx, std::string folder_path) {
  // Only an existing folder goes to the launcher: anything else could make the desktop open a
  // file with whatever program it picks. A missing path answers null, as the tool's complaint
  // would not be reported either.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder_path, ec)) return {};
  if (!launcher(ctx)) return std::unexpected(std::string("Failed to open folder: ") + kNoLauncher);
  if (auto opened = launcher(ctx)->open_folder(folder_path); !opened)
    return std::unexpected("Failed to open folder: " + opened.error());
  return {};
}

Answer<void> show_in_finder(const CommandContext& ctx, std::string file_path) {
  if (!launcher(ctx))
    return std::unexpected(std::string("Failed to open file in Finder: ") + kNoLauncher);
  if (auto shown = launcher(ctx)->reveal(file_path, platform::Stdio::Discard); !shown)
    return std::unexpected("Failed to open file in Finder: " + shown.error());
  return {};
}

Answer<void> reveal_in_folder(const CommandContext& ctx, std::string file_path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file_path, ec))
    return std::unexpected("File does not exist: " + file_path);
  if (!launcher(ctx))
    return std::unexpected(std::string("Failed to open in Finder: ") + kNoLauncher);
  auto exit = launcher(ctx)->reveal(file_path, platform::Stdio::Inherit);
  if (!exit) return std::unexpected("Failed to open in Finder: " + exit.error());
  if (!exit->success()) return std::unexpected("Finder exited with status " + exit->describe());
  return {};
}

}  // namespace pel::commands
