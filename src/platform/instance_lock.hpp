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
    enum class Kind {
      Held,      // another process has the lock; text: the file
      Blocked,   // the lock cannot be taken for another reason (a folder or link in the file's
                 // place, a read-only folder without the file): whether another copy runs on
                 // the library cannot be told; text: why, in a few words
      Unusable,  // the library's folder cannot be made or its entries reached, so no copy can
                 // use the library there; text: why
    };
    Kind kind;
    std::string text;
  };

  // Creates the file (and its folder) when missing and takes the lock without waiting. An
  // existing file in a folder or file system that may not be written is locked read-only. The
  // descriptor is closed on exec, so a restart takes it anew.
  static std::expected<InstanceLock, Error> acquire(const std::filesystem::path& file);

 private:
  explicit InstanceLock(base::Fd fd) : fd_(std::move(fd)) {}
  base::Fd fd_;  // holds the lock while open
};

}  // namespace pel::platform
