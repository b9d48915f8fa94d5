#pragma once
// The application's own data folders, which folder walks skip, precomputed once per walk as
// canonical strings so each entry costs a few prefix compares. The folders come from
// platform::managed_app_data_folders (platform/app_folders.hpp), the same rule as
// is_managed_app_data_path. A path lies in one when its canonical form has all of the folder's
// canonical components as its leading components.

#include <string>
#include <string_view>
#include <vector>

namespace pel::agents::indexer {

class ManagedFolders {
 public:
  // managed_app_data_folders of the platform's application-support folder; none when the
  // platform reports no such folder (then no path counts as managed).
  static ManagedFolders current();

  // Each folder is canonicalised now (kept as given when that fails, e.g. it does not exist).
  explicit ManagedFolders(const std::vector<std::string>& folders);

  // `canonical` is a path already in canonical form (or unresolvable and kept as given).
  bool contains_canonical(std::string_view canonical) const;

 private:
  std::vector<std::string> folders_;
};

}  // namespace pel::agents::indexer
