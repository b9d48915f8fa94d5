#pragma once
// Which files belong in the library and what it records about each: the media type by file
// extension, the support test (every GIF name, animated WebP files only) and the metadata.
// None of these fails: unreadable or undecodable files give "not supported" or absent values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pel::agents::indexer {

// "gif" or "webp" (always lower case) when the extension, trimmed of white space, is one of them
// in any ASCII letter case; none otherwise.
std::optional<std::string_view> media_file_type(std::string_view path);

// GIF names are supported without reading the file. WebP files are supported when they are
// regular files whose bytes contain both "ANIM" and "ANMF" anywhere (animated WebP); the file is
// read in chunks and only as far as needed.
bool is_supported_media_file(const std::string& path);

// The WebP half of that test for the name `name` in the open folder `dir_fd`, a link counting as
// not supported: for walks that already know the entry is a regular file named like a WebP.
bool is_animated_webp_at(int dir_fd, const char* name);

struct MediaMetadata {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> frame_count;
  std::optional<std::uint32_t> duration_ms;

  bool operator==(const MediaMetadata&) const = default;
};

// GIF: the logical screen size, and the frame count and total delay when every frame decodes
// (only the size when a frame is damaged; nothing when the header is). WebP: the canvas size only.
MediaMetadata extract_media_metadata(const std::string& path);

}  // namespace pel::agents::indexer
