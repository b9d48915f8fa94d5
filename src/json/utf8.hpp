#pragma once
// Text from outside (file names, paths, process output) is not always valid UTF-8. Everything the
// program writes as JSON is, so such text is converted where it enters: each maximal invalid
// sequence becomes one U+FFFD REPLACEMENT CHARACTER, as the Unicode standard recommends.

#include <filesystem>
#include <string>
#include <string_view>

namespace pel::json {

bool is_valid_utf8(std::string_view bytes);

// Valid input comes back unchanged.
std::string to_utf8_lossy(std::string_view bytes);

// A path as display text: its native bytes, converted lossily.
std::string path_to_utf8(const std::filesystem::path& path);

// Length of the valid UTF-8 prefix of `bytes` (its first invalid byte, or its size).
std::size_t valid_utf8_prefix(std::string_view bytes);

}  // namespace pel::json
