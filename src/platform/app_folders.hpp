#pragma once
// The application's own data folders under the per-user application-support folder
// (app_dirs.hpp): the current application folder and the two legacy ones. Folder walks skip them,
// loading the library drops folders that lie in them, and duplicate detection ignores items
// stored there.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel::platform {

// The current application folder, where the snapshot, previews and imports are kept.
inline constexpr std::string_view kAppFolderName = "Pel Loma";
// In this order: the current application folder, then the legacy folders.
inline constexpr std::array<std::string_view, 3> kAppFolderNames = {kAppFolderName, "PelLoma",
                                                                    "Pel Loma Dev"};
inline constexpr std::string_view kPreviewsFolderName = "previews";
inline constexpr std::string_view kImportsFolderName = "imports";

// Base folder / name / "previews"; "Could not determine data directory" without a base folder.
// Neither creates nor checks the folder.
std::expected<std::filesystem::path, std::string> preview_dir_for_app_dir(
    std::string_view app_dir_name, const std::optional<std::filesystem::path>& base);

// The three application folders under `base`, each in canonical form (kept as given when it
// cannot be canonicalised, e.g. it does not exist yet); none without a base folder. This is the
// one list both the single-path check below and the folder walks' precomputed set are made of.
std::vector<std::filesystem::path> managed_app_data_folders(
    const std::optional<std::filesystem::path>& base);

// Whether `path` is, or lies inside, one of the three application folders, comparing whole
// components of canonical forms (each side kept as given when it cannot be canonicalised).
// Without a base folder nothing is managed.
bool is_managed_app_data_path(const std::filesystem::path& path,
                              const std::optional<std::filesystem::path>& base);

}  // namespace pel::platform
