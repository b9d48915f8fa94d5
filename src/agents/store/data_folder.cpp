/*
 * Creates and vets the folder that holds the store's files, answering failures as text. Creation
 * climbs to the nearest existing ancestor, then makes the missing folders from the top down and
 * puts each through the check. The check only matters where the parent is writable by every user;
 * elsewhere it passes at once.
 */
#include "agents/store/data_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"
#include "base/utf8.hpp"

namespace pel::agents::store {
namespace {

std::string last_error() { return base::os_error_text(errno); }

bool world_writable(const std::filesystem::path& dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

std::expected<void, std::string> check_data_folder(const std::filesystem::path& dir) {
  if (!world_writable(dir.parent_path())) return {};
  struct stat st {};
  // lstat looks at the link itself, where stat would report its target and hide it.
  if (::lstat(dir.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    return std::unexpected("Refusing data folder " + base::path_to_utf8(dir) +
                           ": it is a symbolic link");
  }
  if (st.st_uid != ::geteuid()) {
    return std::unexpected("Refusing data folder " + base::path_to_utf8(dir) +
                           ": it belongs to another user");
  }
  return {};
}

std::expected<void, std::string> create_data_folder(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat existing {};
  if (::stat(dir.c_str(), &existing) == 0) {
    if (!S_ISDIR(existing.st_mode)) return std::unexpected(base::os_error_text(ENOTDIR));
    return check_data_folder(dir);
  }
  const auto parent = dir.parent_path();
  // The root is its own parent, so the second test ends the climb there.
  if (!parent.empty() && parent != dir) {
    if (auto st = create_data_folder(parent); !st) return st;
  }
  // For a missing /tmp/a/b with /tmp open to all, a gets 0700; b, whose parent is then a, gets
  // 0777 less the umask.
  const mode_t mode = world_writable(parent) ? 0700 : 0777;
  // EEXIST may mean that another process made the entry since the stat above, with its own mode
  // and owner, so the checks below still have to run.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(last_error());
  if (auto st = check_data_folder(dir); !st) return st;
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(info.st_mode)) return std::unexpected(base::os_error_text(ENOTDIR));
  return {};
}

}  // namespace pel::agents::store
