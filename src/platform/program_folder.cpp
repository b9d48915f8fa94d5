/*
 * Reads the running executable's path from Linux's /proc/self/exe once and derives its folder from
 * that cached path.
 */
#include "platform/program_folder.hpp"

#include <system_error>

namespace pel::platform {

const std::filesystem::path& program_path() {
  // A failed read is cached as well: later calls keep answering the empty path.
  static const std::filesystem::path path = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
  }();
  return path;
}

std::filesystem::path program_folder() { return program_path().parent_path(); }

}  // namespace pel::platform
