#pragma once
// Preview images: a full-size 8-bit RGBA PNG of a source file's first frame, kept in the previews
// folder under "{md5 of the source path}-{stem}.png".

#include <expected>
#include <string>
#include <string_view>

namespace pel::agents::indexer {

// The name generate_preview writes: the stem is the file name without one trailing ".gif",
// ".GIF", ".webp" or ".WEBP" (exact case, first match in that order).
std::string preview_file_name(std::string_view source_path);

// The name an item's existing preview is looked up by: the stem is the file name with every
// ".gif" removed. Equal to preview_file_name for names whose only ".gif" is the extension.
std::string legacy_preview_file_name(std::string_view source_path);

// folder joined with name, as a path join does (no doubled slash).
std::string join_path(std::string_view folder, std::string_view name);

// Answers the preview's path, reusing a file that already exists there without opening the
// source. The previews folder must exist. Errors name the cause (system, decoder or encoder);
// a failed write leaves no file behind.
std::expected<std::string, std::string> generate_preview(const std::string& source_path,
                                                         const std::string& previews_dir);

}  // namespace pel::agents::indexer
