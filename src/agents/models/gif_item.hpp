#pragma once
// One media file of the library (a GIF or an animated WebP) with what the indexer found and what
// the user gave it. Plain value; copies are deep.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/models/timestamp.hpp"
#include "agents/models/uuid.hpp"
#include "json/source.hpp"
#include "json/writer.hpp"

namespace pel::agents {

// "webp" when the name ends in a four-letter extension equal to "webp" ignoring ASCII case,
// otherwise "gif". Takes a file name, not a path.
std::string_view file_type_from_name(std::string_view file_name);
// The file type of an item whose `file_type` is missing on reading.
std::string_view default_file_type();

struct GifItem {
  Uuid id;
  std::string file_path;
  std::string file_name;
  std::int64_t file_size = 0;  // in bytes
  Timestamp date_added;
  std::string title;
  std::vector<std::string> tags;
  std::int32_t usage_count = 0;
  std::string file_type = std::string(default_file_type());
  std::optional<std::uint32_t> width;   // in pixels
  std::optional<std::uint32_t> height;  // in pixels
  std::optional<std::uint32_t> frame_count;
  std::optional<std::uint32_t> duration_ms;  // all frames together, in ms
  std::optional<std::string> preview_path;
  std::optional<std::string> preview_url;
  std::optional<bool> has_transparency;
  bool is_sticker = false;
  bool indexed = true;

  // A new item without metadata: random id, added now, not yet indexed.
  static GifItem create(std::string file_path, std::string file_name, std::int64_t file_size,
                        std::string title);
  // The same with an id the caller drew (see Uuid::new_v4_many).
  static GifItem create(Uuid id, std::string file_path, std::string file_name,
                        std::int64_t file_size, std::string title);
  // A new item carrying the metadata found by a scan; counts as indexed.
  static GifItem with_metadata(std::string file_path, std::string file_name, std::int64_t file_size,
                               std::string title, std::optional<std::uint32_t> width,
                               std::optional<std::uint32_t> height,
                               std::optional<std::uint32_t> frame_count,
                               std::optional<std::uint32_t> duration_ms);

  friend bool operator==(const GifItem&, const GifItem&) = default;
};

// Absent optional fields are left out, never written as null.
void write_json(json::Writer& w, const GifItem& item);
// About the bytes of the item's indented form inside a document (a little more than compact).
std::size_t json_size_hint(const GifItem& item);
json::Status read_json(json::Source& src, GifItem& out);

}  // namespace pel::agents
