#include "agents/models/gif_item.hpp"

#include "base/ascii.hpp"

namespace pel::agents {

std::string_view file_type_from_name(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "gif";
  return base::ascii_iequals(file_name.substr(dot + 1), "webp") ? "webp" : "gif";
}

std::string_view default_file_type() { return "gif"; }

GifItem GifItem::create(std::string file_path, std::string file_name, std::int64_t file_size,
                        std::string title) {
  GifItem item;
  item.file_type = std::string(file_type_from_name(file_name));
  item.id = Uuid::new_v4();
  item.date_added = Timestamp::now();
  item.file_path = std::move(file_path);
  item.file_name = std::move(file_name);
  item.file_size = file_size;
  item.title = std::move(title);
  item.indexed = false;
  return item;
}

GifItem GifItem::with_metadata(std::string file_path, std::string file_name, std::int64_t file_size,
                               std::string title, std::optional<std::uint32_t> width,
                               std::optional<std::uint32_t> height,
                               std::optional<std::uint32_t> frame_count,
                               std::optional<std::uint32_t> duration_ms) {
  GifItem item = create(std::move(file_path), std::move(file_name), file_size, std::move(title));
  item.width = width;
  item.height = height;
  item.frame_count = frame_count;
  item.duration_ms = duration_ms;
  item.indexed = true;
  return item;
}

void write_json(json::Writer& w, const GifItem& item) {
  w.begin_object();
  w.member("id", item.id);
  w.member("file_path", item.file_path);
  w.member("file_name", item.file_name);
  w.member("file_size", item.file_size);
  w.member("date_added", item.date_added);
  w.member("title", item.title);
  w.member("tags", item.tags);
  w.member("usage_count", item.usage_count);
  w.member("file_type", item.file_type);
  if (item.width) w.member("width", *item.width);
  if (item.height) w.member("height", *item.height);
  if (item.frame_count) w.member("frame_count", *item.frame_count);
  if (item.duration_ms) w.member("duration_ms", *item.duration_ms);
  if (item.preview_path) w.member("preview_path", *item.preview_path);
  if (item.preview_url) w.member("preview_url", *item.preview_url);
  if (item.has_transparency) w.member("has_transparency", *item.has_transparency);
  w.member("is_sticker", item.is_sticker);
  w.member("indexed", item.indexed);
  w.end_object();
}

json::Status read_json(json::Source& src, GifItem& out) {
  using json::Need;
  static constexpr json::Field kFields[] = {
      {"id"},
      {"file_path"},
      {"file_name"},
      {"file_size"},
      {"date_added"},
      {"title"},
      {"tags"},
      {"usage_count"},
      {"file_type", Need::defaulted},
      {"width", Need::defaulted},
      {"height", Need::defaulted},
      {"frame_count", Need::defaulted},
      {"duration_ms", Need::defaulted},
      {"preview_path", Need::defaulted},
      {"preview_url", Need::defaulted},
      {"has_transparency", Need::defaulted},
      {"is_sticker", Need::defaulted},
      {"indexed", Need::defaulted},
  };
  out = GifItem{};
  return json::read_record(src, "GifItem", kFields, [&](std::size_t field) -> json::Status {
    switch (field) {
      case 0:
        return read_json(src, out.id);
      case 1:
        return json::read_json(src, out.file_path);
      case 2:
        return json::read_json(src, out.file_name);
      case 3:
        return json::read_json(src, out.file_size);
      case 4:
        return read_json(src, out.date_added);
      case 5:
        return json::read_json(src, out.title);
      case 6:
        return json::read_json(src, out.tags);
      case 7:
        return json::read_json(src, out.usage_count);
      case 8:
        return json::read_json(src, out.file_type);
      case 9:
        return json::read_json(src, out.width);
      case 10:
        return json::read_json(src, out.height);
      case 11:
        return json::read_json(src, out.frame_count);
      case 12:
        return json::read_json(src, out.duration_ms);
      case 13:
        return json::read_json(src, out.preview_path);
      case 14:
        return json::read_json(src, out.preview_url);
      case 15:
        return json::read_json(src, out.has_transparency);
      case 16:
        return json::read_json(src, out.is_sticker);
      default:
        return json::read_json(src, out.indexed);
    }
  });
}

}  // namespace pel::agents
