#include "platform/app_dirs.hpp"

namespace pel::platform {

std::optional<std::filesystem::path> linux_application_support_dir(
    std::optional<std::string_view> xdg_data_home,
    const std::optional<std::filesystem::path>& home) {
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    return std::filesystem::path(*xdg_data_home);
  }
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> macos_application_support_dir(
    const std::optional<std::filesystem::path>& home) {
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support";
}

}  // namespace pel::platform
