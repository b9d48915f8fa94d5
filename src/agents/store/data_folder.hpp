#pragma once
// The store's data folder: created owner-only where every user may write, and refused when such
// a folder is a link or another user's.

#include <expected>
#include <filesystem>
#include <string>

namespace pel::agents::store {

// Creates `dir` and its missing ancestors. A folder made directly inside a folder that every
// user may write to (such as /tmp) is made owner-only, and is refused when it turns out to be a
// symbolic link or another user's folder.
std::expected<void, std::string> create_data_folder(const std::filesystem::path& dir);

// Refuses a data folder inside a folder every user may write to that is a symbolic link or
// belongs to another user; any other folder, and one that does not exist, passes.
std::expected<void, std::string> check_data_folder(const std::filesystem::path& dir);

}  // namespace pel::agents::store
