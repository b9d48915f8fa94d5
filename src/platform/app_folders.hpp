#pragma once
// The application's own data folders under the per-user application-support folder
// (app_dirs.hpp): the current application folder and the two legacy ones. Folder walks skip them,
// loading the library drops folders that lie in them, and duplicate detection ignores items
// stored there.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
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

// is_managed_app_data_path for each of many paths (1 where it holds), with the same answers at
// a fraction of the cost: the application folders are canonicalised once and each distinct
// parent folder once; a path then only needs to know whether its name exists in that folder and
// is a link. That comes from one listing of the folder when it holds many of the paths and is
// not much larger than they are, otherwise from one fstatat of the name in the open folder. A
// name that is neither missing nor a link is canonical below its canonical folder; a link is
// resolved in full; a missing path is compared as given. Paths whose last component is not a
// plain name are resolved in full. Large lists are worked on several threads.
std::vector<char> managed_app_data_paths(std::span<const std::string_view> paths,
                                         const std::optional<std::filesystem::path>& base);

}  // namespace pel::platform
