// The application folders on Linux: XDG data home, home from HOME or the user database.

#include "platform/app_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pel::platform {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home);
  }
  // sysconf gives -1 when the system names no size; the buffer is then 16384 bytes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves `found` null,
  // so both are checked.
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  // `pw_dir` points into `buf`, so the path copies the text before the buffer goes.
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> application_support_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A string_view must not be built from a null pointer, so an unset variable becomes nullopt.
  return linux_application_support_dir(xdg ? std::optional<std::string_view>(xdg) : std::nullopt,
                                       home_dir());
}

}  // namespace pel::platform
