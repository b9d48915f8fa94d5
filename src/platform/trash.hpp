#pragma once
// Moving a file to the user's Trash. The agents see only this interface; start-up gives them the
// platform's form (GIO's freedesktop Trash on Linux, platform/desktop/gio_trash.hpp), and tests
// may give their own.

#include <expected>
#include <memory>
#include <string>

namespace pel::platform {

class Trash {
 public:
  virtual ~Trash() = default;

  // Moves the file at `path` into the Trash. The error is the facility's own readable text.
  virtual std::expected<void, std::string> move_to_trash(const std::string& path) = 0;
};

}  // namespace pel::platform
