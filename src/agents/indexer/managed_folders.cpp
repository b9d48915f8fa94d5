/*
 * Resolves the application's data folders to canonical strings once, then answers by prefix
 * comparison whether a path lies in one.
 */
#include "agents/indexer/managed_folders.hpp"

#include "base/file.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"

namespace pel::agents::indexer {

ManagedFolders ManagedFolders::current() {
  std::vector<std::string> folders;
  for (const auto& folder :
       platform::managed_app_data_folders(platform::application_support_dir())) {
    folders.push_back(folder.native());
  }
  return ManagedFolders(folders);
}

ManagedFolders::ManagedFolders(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) folders_.push_back(base::canonical_or_same(folder));
}

bool ManagedFolders::contains_canonical(std::string_view candidate) const {
  for (const std::string& folder : folders_) {
    if (!candidate.starts_with(folder)) continue;
    // The prefix must end at a component boundary: /a/b covers /a/b and /a/b/c, not /a/bc. Testing
    // equal sizes first keeps the index in range.
    if (candidate.size() == folder.size() || folder.ends_with('/') ||
        candidate[folder.size()] == '/') {
      return true;
    }
  }
  return false;
}

}  // namespace pel::agents::indexer
