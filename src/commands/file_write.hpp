#pragma once
// Whole-file writes of files the program owns (exported libraries).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pel::commands {

// Writes `bytes` to a new owner-only (0600) file beside `target`, flushes it to disk and renames
// it over `target`, so a reader never sees half a file and a failure leaves the old file as it
// was. The folder must exist. The error is the system's description.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes);

// The whole content of a file; the error is the system's description.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace pel::commands
