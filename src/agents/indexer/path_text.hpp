#pragma once
// Path texts as the indexer reports them: file-name and extension rules. Records and events carry
// paths in the lossy UTF-8 form of base/utf8.hpp, diagnostic lines in base/quoted.hpp's form.

#include <optional>
#include <string>
#include <string_view>

namespace pel::agents::indexer {

// The last component of a path, ignoring trailing slashes and "." components; none for a path
// that ends in ".." or has no component at all ("/", "").
std::optional<std::string_view> final_component(std::string_view path);

// The text after the last "." of the final component; none when there is no ".", or when the
// only "." is the first character (".gif"). A name ending in "." has an empty extension.
std::optional<std::string_view> extension(std::string_view path);

// The final component when it is valid UTF-8, "unknown" otherwise.
std::string file_name_or_unknown(std::string_view path);

}  // namespace pel::agents::indexer
