/*
 * Converts the library document and its view state between memory and JSON. Records go through
 * field tables and enums through name tables, with separate handling for the version, whose
 * numbers start at 1, and for the filter, which may carry a text. The view preferences are first
 * parsed into a JSON value, because two forms have to be tried on the same input. Reading a whole
 * library first takes over a spare item list when the target has no room of its own.
 */
#include "agents/models/snapshot.hpp"

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/value_source.hpp"

namespace pel::agents {
namespace {

// Index 0 is "V1", but Version::V1 is 1, so this table cannot go through read_unit_enum: its cast
// would turn "V2" (index 1) into Version::V1.
constexpr json::Variant kVersions[] = {{"V1"}, {"V2"}};
// Same order as SearchSortOption, since writing indexes the table by enumerator and reading casts
// the index back.
constexpr json::Variant kSortOptions[] = {
    {"DateAddedDescending"}, {"NameAscending"}, {"UsageCountDescending"}};
// These names differ from the enumerators, so only the position ties them together: "most-used" at
// index 2 is TagSortOption::MostUsed.
constexpr json::Variant kTagSortOptions[] = {{"recent"}, {"name"}, {"most-used"}};
// Follows the order of FilterMode::Kind. The flag marks the entries that carry a text, "Tag" and
// "Folder"; write_json names the same two kinds in its condition, so a new kind with a text has to
// be added in both.
constexpr json::Variant kFilterModes[] = {
    {"All"}, {"Recent"}, {"Favorites"}, {"Hidden"}, {"Tag", true}, {"Folder", true}, {"Stickers"}};

// Suits only enums that count from 0 without gaps, in the order of the table. On failure `out`
// keeps its old value.
template <typename E, std::size_t N>
json::Status read_unit_enum(json::Source& src, E& out, const json::Variant (&variants)[N]) {
  auto index = json::read_variant(src, variants, [](std::size_t) -> json::Status { return {}; });
  if (!index) return std::unexpected(std::move(index).error());
  out = static_cast<E>(*index);
  return {};
}

using json::field;
using json::Need;

constexpr json::FieldRules kDefaulted{.need = Need::defaulted};

constexpr json::Record kViewModePreferences{
    "ViewModePreferences",
    field<&ViewModePreferences::view_mode>("view_mode", kDefaulted),
    field<&ViewModePreferences::list_columns>("list_columns", kDefaulted),
};

constexpr json::Record kLegacyViewPreferences{
    "LegacyViewPreferences",
    field<&LegacyViewPreferences::library>("library", kDefaulted),
    field<&LegacyViewPreferences::tags>("tags", kDefaulted),
    field<&LegacyViewPreferences::folders>("folders", kDefaulted),
};

// Seven required fields; the key "folders" reads into `indexed_folders`.
constexpr json::Record kGifLibrarySnapshot{
    "GifLibrarySnapshot",
    field<&GifLibrarySnapshot::version>("version"),
    field<&GifLibrarySnapshot::indexed_folders>("indexed_folders", {.alias = "folders"}),
    field<&GifLibrarySnapshot::gifs>("gifs"),
    field<&GifLibrarySnapshot::sort_preference>("sort_preference"),
    field<&GifLibrarySnapshot::autoplay_enabled>("autoplay_enabled"),
    field<&GifLibrarySnapshot::view_mode>("view_mode", kDefaulted),
    field<&GifLibrarySnapshot::view_preferences, &deserialize_view_preferences>("view_preferences",
                                                                                kDefaulted),
    field<&GifLibrarySnapshot::query>("query"),
    field<&GifLibrarySnapshot::filter_mode>("filter_mode"),
    field<&GifLibrarySnapshot::tag_colors>("tag_colors", kDefaulted),
    field<&GifLibrarySnapshot::settings>("settings", kDefaulted),
    field<&GifLibrarySnapshot::tag_sort_preference>("tag_sort_preference", kDefaulted),
};

}  // namespace

std::string default_view_mode() { return "grid"; }

// Compares instead of indexing kVersions, because the enum's numbers are one higher than the
// table's positions.
std::string_view to_string(Version v) { return v == Version::V1 ? "V1" : "V2"; }
std::string_view to_string(SearchSortOption v) {
  return kSortOptions[static_cast<std::size_t>(v)].name;
}
std::string_view to_string(TagSortOption v) {
  return kTagSortOptions[static_cast<std::size_t>(v)].name;
}

void write_json(json::Writer& w, Version v) { w.string(to_string(v)); }
void write_json(json::Writer& w, SearchSortOption v) { w.string(to_string(v)); }
void write_json(json::Writer& w, TagSortOption v) { w.string(to_string(v)); }

void write_json(json::Writer& w, const FilterMode& v) {
  const std::string_view name = kFilterModes[static_cast<std::size_t>(v.kind)].name;
  // A tag filter becomes an object with one member, such as {"Tag":"cats"}; a kind without a text
  // becomes a bare string, such as "All", and any `value` it holds is not written.
  if (v.kind == FilterMode::Kind::Tag || v.kind == FilterMode::Kind::Folder) {
    w.begin_object();
    w.member(name, v.value);
    w.end_object();
  } else {
    w.string(name);
  }
}

void write_json(json::Writer& w, const ViewModePreferences& v) {
  json::write_record(w, v, kViewModePreferences);
}

void write_json(json::Writer& w, const GifLibrarySnapshot& s) {
  json::write_record(w, s, kGifLibrarySnapshot);
}

std::size_t json_size_hint(const GifLibrarySnapshot& s) {
  constexpr std::size_t kFolderBytes = 512;
  // Only items, folders and tag colours are counted; the query, settings and view state have just
  // the fixed share. With 3 folders and 10 tag colours, the part beside the items is 8192 + 1536 +
  // 640 = 10368 bytes.
  return 8192 + json::size_hint(s.gifs) + s.indexed_folders.size() * kFolderBytes +
         s.tag_colors.size() * 64;
}

json::Status read_json(json::Source& src, Version& out) {
  auto index = json::read_variant(src, kVersions, [](std::size_t) -> json::Status { return {}; });
  if (!index) return std::unexpected(std::move(index).error());
  // Maps the index by hand: 0 gives V1, and the only other entry gives V2.
  out = *index == 0 ? Version::V1 : Version::V2;
  return {};
}
json::Status read_json(json::Source& src, SearchSortOption& out) {
  return read_unit_enum(src, out, kSortOptions);
}
json::Status read_json(json::Source& src, TagSortOption& out) {
  return read_unit_enum(src, out, kTagSortOptions);
}

json::Status read_json(json::Source& src, FilterMode& out) {
  std::string value;
  // The callback reads the text that follows a name such as "Tag": {"Tag":"cats"} yields index 4
  // and "cats". It fills a local, so a failure partway leaves `out` untouched.
  auto index = json::read_variant(
      src, kFilterModes, [&](std::size_t) -> json::Status { return json::read_json(src, value); });
  if (!index) return std::unexpected(std::move(index).error());
  out.kind = static_cast<FilterMode::Kind>(*index);
  // Assigned for names without a text too, so that a text left in `out` from an earlier filter is
  // cleared.
  out.value = std::move(value);
  return {};
}

json::Status read_json(json::Source& src, ViewModePreferences& out) {
  return json::read_record(src, out, kViewModePreferences);
}

json::Status deserialize_view_preferences(json::Source& src, ViewPreferences& out) {
  // The value is read whole first (a malformed one fails here, with its position), then tried
  // against the current form and, only if that fails, against the older form.
  nlohmann::json whole;
  // This uses up the value in `src`, so both attempts below have to work on `whole`.
  if (auto st = json::read_json(src, whole); !st) return st;
  {
    // Each attempt gets a source of its own, so the second starts at the beginning however far the
    // first one came.
    json::ValueSource current(whole);
    // Read into a local so that a map that fails halfway leaves nothing in `out`.
    ViewPreferences map;
    if (json::read_json(current, map)) {
      out = std::move(map);
      return {};
    }
  }
  {
    json::ValueSource older(whole);
    LegacyViewPreferences views;
    if (json::read_record(older, views, kLegacyViewPreferences)) {
      // emplace keeps an entry whose key already exists, so without clearing, old views in `out`
      // would win over those just read.
      out.clear();
      out.emplace(kLibraryDefaultView, std::move(views.library));
      out.emplace(kTagDefaultView, std::move(views.tags));
      out.emplace(kFolderDefaultView, std::move(views.folders));
      return {};
    }
  }
  // Replaces the errors of both attempts, which are dropped, with one raised on the caller's
  // source.
  return std::unexpected(src.fail("data did not match any variant of untagged enum Compat"));
}

json::Status read_json(json::Source& src, GifLibrarySnapshot& out) {
  // Must come before the read, which fills `out.gifs`. The test is on capacity and not on size: an
  // empty list that still has room keeps it, and the spare stays for another reader.
  if (out.gifs.capacity() == 0) out.gifs = spare_library_items().take();
  return json::read_record(src, out, kGifLibrarySnapshot);
}

}  // namespace pel::agents
