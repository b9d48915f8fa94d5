#pragma once
// Moving a file to the user's Trash. The agents see only this interface; each platform supplies
// its form (GIO's freedesktop Trash on Linux), and tests may supply their own.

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

// The platform's Trash.
std::shared_ptr<Trash> system_trash();

}  // namespace pel::platform
