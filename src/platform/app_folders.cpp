#include "platform/app_folders.hpp"

#include "base/file.hpp"

namespace pel::platform {
namespace {

// Whether `folder`'s components are the leading components of `candidate`. Empty components
// (repeated or trailing separators) do not count.
bool starts_with_components(const std::filesystem::path& candidate,
                            const std::filesystem::path& folder) {
  auto c = candidate.begin();
  const auto c_end = candidate.end();
  for (const auto& part : folder) {
    if (part.empty()) continue;
    while (c != c_end && c->empty()) ++c;
    if (c == c_end || *c != part) return false;
    ++c;
  }
  return true;
}

}  // namespace

std::expected<std::filesystem::path, std::string> preview_dir_for_app_dir(
    std::string_view app_dir_name, const std::optional<std::filesystem::path>& base) {
  if (!base) return std::unexpected("Could not determine data directory");
  return *base / app_dir_name / kPreviewsFolderName;
}

std::vector<std::filesystem::path> managed_app_data_folders(
    const std::optional<std::filesystem::path>& base) {
  std::vector<std::filesystem::path> folders;
  if (!base) return folders;
  for (const std::string_view name : kAppFolderNames) {
    folders.push_back(std::filesystem::path(pel::base::canonical_or_same((*base / name).native())));
  }
  return folders;
}

bool is_managed_app_data_path(const std::filesystem::path& path,
                              const std::optional<std::filesystem::path>& base) {
  const std::filesystem::path candidate(pel::base::canonical_or_same(path.native()));
  for (const auto& folder : managed_app_data_folders(base)) {
    if (starts_with_components(candidate, folder)) return true;
  }
  return false;
}

}  // namespace pel::platform
