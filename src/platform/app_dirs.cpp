#include "platform/app_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pel::platform {

// The running platform's forms need only the environment and the user database, no desktop
// service, so every agent that keeps files in these folders finds them here.
std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home);
  }
  return account_home_dir();
}

std::optional<std::filesystem::path> account_home_dir() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> application_support_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  return linux_application_support_dir(xdg ? std::optional<std::string_view>(xdg) : std::nullopt,
                                       home_dir());
}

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
