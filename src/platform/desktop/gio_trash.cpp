// The Trash on Linux: GIO's g_file_trash, which follows the freedesktop.org Trash specification
// (the home Trash under $XDG_DATA_HOME for files on the home file system, a per-volume Trash
// folder otherwise).

#include "platform/desktop/gio_trash.hpp"

#include <gio/gio.h>

#include <memory>

#include "base/gobject.hpp"

namespace pel::platform {
namespace {

class GioTrash final : public Trash {
 public:
  std::expected<void, std::string> move_to_trash(const std::string& path) override {
    const base::gobject<GFile> file(g_file_new_for_path(path.c_str()));
    GError* raw_error = nullptr;
    if (g_file_trash(file.get(), nullptr, &raw_error)) return {};
    const base::gerror error(raw_error);
    if (!error) return std::unexpected(std::string("unknown error"));
    return std::unexpected(std::string(error->message));
  }
};

}  // namespace

std::shared_ptr<Trash> system_trash() {
  static const auto trash = std::make_shared<GioTrash>();
  return trash;
}

}  // namespace pel::platform
