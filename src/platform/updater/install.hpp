#pragma once
// Installation of a verified update archive: a gzip tar unpacked into a staging folder beside the
// install folder, refusing anything that could land outside it, then swapped in by renames with
// roll-back. The archive's top level becomes the install folder's contents.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pel::platform::updater {

// Unpacks a gzip-compressed tar held in memory into `destination`, which must exist and be empty.
// Refused: absolute paths, ".." components, links pointing outside `destination`, devices, FIFOs
// and sockets. Set-user-id, set-group-id and sticky bits are dropped.
std::expected<void, std::string> extract_archive(std::string_view archive,
                                                 const std::filesystem::path& destination);

// Replaces `install_dir` by the unpacked `archive`. On any failure the install folder is left as it
// was and nothing of the attempt is left behind.
std::expected<void, std::string> install_archive(std::string_view archive,
                                                 const std::filesystem::path& install_dir);

}  // namespace pel::platform::updater
