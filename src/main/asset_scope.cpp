#include "main/asset_scope.hpp"

#include <string>
#include <utility>

namespace pel::main {

namespace {

namespace fs = std::filesystem;

// Folders are canonicalised as well, so a library folder reached through a symbolic link still
// admits its files; a folder that cannot be resolved is taken as written.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

}  // namespace

bool path_within(const fs::path& canonical, const fs::path& folder) {
  if (folder.empty() || !folder.is_absolute()) return false;
  auto f = folder.begin();
  auto c = canonical.begin();
  for (; f != folder.end(); ++f, ++c) {
    if (f->empty()) continue;  // a trailing separator
    if (c == canonical.end() || *c != *f) return false;
  }
  return true;
}

std::function<bool(const fs::path&)> make_asset_scope(std::shared_ptr<commands::AppState> state,
                                                      std::vector<fs::path> app_folders) {
  for (auto& folder : app_folders) folder = resolved(folder);
  return
      [state = std::move(state), app_folders = std::move(app_folders)](const fs::path& canonical) {
        for (const auto& folder : app_folders)
          if (path_within(canonical, folder)) return true;
        auto snapshot = state->snapshot.lock();
        for (const auto& folder : snapshot->indexed_folders)
          if (path_within(canonical, resolved(folder.path))) return true;
        for (const auto& item : snapshot->gifs) {
          if (fs::path(item.file_path).lexically_normal() == canonical) return true;
          if (item.preview_path && fs::path(*item.preview_path).lexically_normal() == canonical)
            return true;
        }
        return false;
      };
}

}  // namespace pel::main
