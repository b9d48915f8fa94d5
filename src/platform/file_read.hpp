#pragma once
// Reading a whole file into memory, for the modules that each word the failure in their own way.

#include <expected>
#include <filesystem>
#include <string>

namespace pel::platform {

// The whole content of the file at `path` (links followed); the errno on failure. Sized from
// fstat up front, so a file is read in one pass without zero-filling the buffer.
std::expected<std::string, int> read_whole_file(const std::filesystem::path& path);

}  // namespace pel::platform
