#include "agents/indexer/managed_folders.hpp"

#include <cstdlib>
#include <optional>

#include "agents/indexer/preview.hpp"

namespace pel::agents::indexer {
namespace {

std::string canonical_or_same(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// The per-user application-support folder on Linux: $XDG_DATA_HOME when absolute, otherwise
// $HOME/.local/share.
std::optional<std::string> app_support_folder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.local/share";
  }
  return std::nullopt;
}

}  // namespace

ManagedFolders ManagedFolders::current() {
  const auto base = app_support_folder();
  if (!base) return ManagedFolders({});
  return ManagedFolders({join_path(*base, "Pel Loma"), join_path(*base, "PelLoma"),
                         join_path(*base, "Pel Loma Dev")});
}

ManagedFolders::ManagedFolders(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) folders_.push_back(canonical_or_same(folder));
}

bool ManagedFolders::contains_canonical(std::string_view candidate) const {
  for (const std::string& folder : folders_) {
    if (!candidate.starts_with(folder)) continue;
    if (candidate.size() == folder.size() || folder.ends_with('/') ||
        candidate[folder.size()] == '/') {
      return true;
    }
  }
  return false;
}

}  // namespace pel::agents::indexer
