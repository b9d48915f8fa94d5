#pragma once
// Whole-file reads and atomic, durable, owner-only writes for the files the store owns.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pel::agents::store {

// The whole file; errors as the system words them ("Is a directory (os error 21)").
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that the file is always either the old or the new content,
// also across a crash or a power loss: a temporary file in the same folder (created exclusively,
// mode 0600) is written, flushed to disk and renamed over `path`, and the folder is flushed.
// On failure `path` is untouched and no temporary file is left behind.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes);

// Creates `dir` and its missing ancestors. A folder made directly inside a folder that every
// user may write to (such as /tmp) is made owner-only, and is refused when it turns out to be a
// symbolic link or another user's folder.
std::expected<void, std::string> create_data_folder(const std::filesystem::path& dir);

// Refuses a data folder inside a folder every user may write to that is a symbolic link or
// belongs to another user; any other folder, and one that does not exist, passes.
std::expected<void, std::string> check_data_folder(const std::filesystem::path& dir);

}  // namespace pel::agents::store
