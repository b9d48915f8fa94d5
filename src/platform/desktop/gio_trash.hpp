#pragma once
// The Trash on Linux: GIO's g_file_trash, which follows the freedesktop.org Trash specification.

#include <memory>

#include "platform/trash.hpp"

namespace pel::platform {

// The desktop's Trash, one for the process.
std::shared_ptr<Trash> system_trash();

}  // namespace pel::platform
