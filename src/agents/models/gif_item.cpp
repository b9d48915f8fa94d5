/*
 * Builds library items and turns them into JSON and back. The two create overloads and
 * with_metadata run through a single path, so the file type, the date and the first value of the
 * indexed flag are set in one place. Writing and reading share one field table, which keeps keys
 * and their rules the same in both directions. The size hint is worked out by hand beside that
 * table, so a new text field has to be added in both.
 */
#include "agents/models/gif_item.hpp"

#include "base/ascii.hpp"
#include "json/record.hpp"

namespace pel::agents {

// The last dot decides: "a.gif.webp" gives "webp". A name without a dot, or with nothing after it,
// gives "gif". The returned views point at literals, so they outlive the argument.
std::string_view file_type_from_name(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "gif";
  return base::ascii_iequals(file_name.substr(dot + 1), "webp") ? "webp" : "gif";
}

// GifItem's member initializer calls this too, so a change here also alters the type a
// default-constructed item starts with.
std::string_view default_file_type() { return "gif"; }

GifItem GifItem::create(std::string file_path, std::string file_name, std::int64_t file_size,
                        std::string title) {
  // Draws the random id and leaves the rest to the overload that takes one.
  return create(Uuid::new_v4(), std::move(file_path), std::move(file_name), file_size,
                std::move(title));
}

GifItem GifItem::create(Uuid id, std::string file_path, std::string file_name,
                        std::int64_t file_size, std::string title) {
  GifItem item;
  // Has to run before file_name is moved into the item below; a moved-from name could no longer be
  // relied on to give the type.
  item.file_type = std::string(file_type_from_name(file_name));
  item.id = id;
  item.date_added = Timestamp::now();
  item.file_path = std::move(file_path);
  item.file_name = std::move(file_name);
  item.file_size = file_size;
  item.title = std::move(title);
  // The member starts out true, so a new item has to clear it explicitly.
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
  // Overrides the false set by create, even when some or all of the four values are absent.
  item.indexed = true;
  return item;
}

namespace {

using json::Absent;
using json::field;
using json::Need;

// Absent optional fields are left out when written and take their defaults when read.
constexpr json::FieldRules kLeftOut{.need = Need::defaulted, .absent = Absent::omit};

// The first eight fields, id to usage_count, carry no rules and are required on reading. A new
// field needs a default rule, or documents written before it existed no longer load.
constexpr json::Record kGifItem{
    "GifItem",
    field<&GifItem::id>("id"),
    field<&GifItem::file_path>("file_path"),
    field<&GifItem::file_name>("file_name"),
    field<&GifItem::file_size>("file_size"),
    field<&GifItem::date_added>("date_added"),
    field<&GifItem::title>("title"),
    field<&GifItem::tags>("tags"),
    field<&GifItem::usage_count>("usage_count"),
    field<&GifItem::file_type>("file_type", {.need = Need::defaulted}),
    field<&GifItem::width>("width", kLeftOut),
    field<&GifItem::height>("height", kLeftOut),
    field<&GifItem::frame_count>("frame_count", kLeftOut),
    field<&GifItem::duration_ms>("duration_ms", kLeftOut),
    field<&GifItem::preview_path>("preview_path", kLeftOut),
    field<&GifItem::preview_url>("preview_url", kLeftOut),
    field<&GifItem::has_transparency>("has_transparency", kLeftOut),
    field<&GifItem::is_sticker>("is_sticker", {.need = Need::defaulted}),
    field<&GifItem::indexed>("indexed", {.need = Need::defaulted}),
};

}  // namespace

void write_json(json::Writer& w, const GifItem& item) { json::write_record(w, item, kGifItem); }

std::size_t json_size_hint(const GifItem& item) {
  // Keys, the id, the date, numbers and flags, with line breaks and indentation up to four
  // levels deep: about 600 bytes; the texts come on top.
  constexpr std::size_t kFixedBytes = 640;
  // Lengths are taken before JSON escaping, so the sum is an estimate and no upper bound: a title
  // full of quotes takes more room.
  std::size_t bytes = kFixedBytes + item.file_path.size() + item.file_name.size() +
                      item.title.size() + item.file_type.size();
  // Two tags of 5 bytes each add 2 * (5 + 24) = 58.
  for (const auto& tag : item.tags) bytes += tag.size() + 24;
  if (item.preview_path) bytes += item.preview_path->size();
  if (item.preview_url) bytes += item.preview_url->size();
  return bytes;
}

json::Status read_json(json::Source& src, GifItem& out) {
  return json::read_record(src, out, kGifItem);
}

}  // namespace pel::agents
