#pragma once
// The lock file that keeps a second copy of the program from running on one library: an
// exclusive advisory lock (flock) on a file in the library's folder, held for the life of the
// process and released by the system when it ends, however it ends. The file itself stays.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "base/fd.hpp"

namespace pel::platform {

class InstanceLock {
 public:
  struct Error {
    enum class Kind { Held, Failed };
    Kind kind;
    std::string text;
  };

  // Creates the file (and its folder) when missing and takes the lock without waiting. Held:
  // another process has it. The descriptor is closed on exec, so a restart takes it anew.
  static std::expected<InstanceLock, Error> acquire(const std::filesystem::path& file);

 private:
  explicit InstanceLock(base::Fd fd) : fd_(std::move(fd)) {}
  base::Fd fd_;  // holds the lock while open
};

}  // namespace pel::platform
