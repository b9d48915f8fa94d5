#include "agents/models/snapshot.hpp"

#include <nlohmann/json.hpp>

#include "json/value_source.hpp"

namespace pel::agents {
namespace {

constexpr json::Variant kVersions[] = {{"V1"}, {"V2"}};
constexpr json::Variant kSortOptions[] = {
    {"DateAddedDescending"}, {"NameAscending"}, {"UsageCountDescending"}};
constexpr json::Variant kTagSortOptions[] = {{"recent"}, {"name"}, {"most-used"}};
constexpr json::Variant kFilterModes[] = {
    {"All"}, {"Recent"}, {"Favorites"}, {"Hidden"}, {"Tag", true}, {"Folder", true}, {"Stickers"}};

template <typename E, std::size_t N>
json::Status read_unit_enum(json::Source& src, E& out, const json::Variant (&variants)[N]) {
  auto index = json::read_variant(src, variants, [](std::size_t) -> json::Status { return {}; });
  if (!index) return std::unexpected(std::move(index).error());
  out = static_cast<E>(*index);
  return {};
}

}  // namespace

std::string default_view_mode() { return "grid"; }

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
  if (v.kind == FilterMode::Kind::Tag || v.kind == FilterMode::Kind::Folder) {
    w.begin_object();
    w.member(name, v.value);
    w.end_object();
  } else {
    w.string(name);
  }
}

void write_json(json::Writer& w, const ViewModePreferences& v) {
  w.begin_object();
  w.member("view_mode", v.view_mode);
  w.member("list_columns", v.list_columns);
  w.end_object();
}

void write_json(json::Writer& w, const GifLibrarySnapshot& s) {
  w.begin_object();
  w.member("version", s.version);
  w.member("indexed_folders", s.indexed_folders);
  w.member("gifs", s.gifs);
  w.member("sort_preference", s.sort_preference);
  w.member("autoplay_enabled", s.autoplay_enabled);
  w.member("view_mode", s.view_mode);
  w.member("view_preferences", s.view_preferences);
  w.member("query", s.query);
  w.member("filter_mode", s.filter_mode);
  w.member("tag_colors", s.tag_colors);
  w.member("settings", s.settings);
  w.member("tag_sort_preference", s.tag_sort_preference);
  w.end_object();
}

std::size_t json_size_hint(const GifLibrarySnapshot& s) {
  // An indented item with every field takes about 700 bytes, most of them paths.
  constexpr std::size_t kItemBytes = 1024;
  constexpr std::size_t kFolderBytes = 512;
  return 8192 + s.gifs.size() * kItemBytes + s.indexed_folders.size() * kFolderBytes;
}

json::Status read_json(json::Source& src, Version& out) {
  auto index = json::read_variant(src, kVersions, [](std::size_t) -> json::Status { return {}; });
  if (!index) return std::unexpected(std::move(index).error());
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
  auto index = json::read_variant(
      src, kFilterModes, [&](std::size_t) -> json::Status { return json::read_json(src, value); });
  if (!index) return std::unexpected(std::move(index).error());
  out.kind = static_cast<FilterMode::Kind>(*index);
  out.value = std::move(value);
  return {};
}

json::Status read_json(json::Source& src, ViewModePreferences& out) {
  using json::Need;
  static constexpr json::Field kFields[] = {{"view_mode", Need::defaulted},
                                            {"list_columns", Need::defaulted}};
  out = ViewModePreferences{};
  return json::read_record(src, "ViewModePreferences", kFields, [&](std::size_t i) {
    return i == 0 ? json::read_json(src, out.view_mode) : json::read_json(src, out.list_columns);
  });
}

json::Status deserialize_view_preferences(json::Source& src, ViewPreferences& out) {
  // The value is read whole first (a malformed one fails here, with its position), then tried
  // against the current form and, only if that fails, against the older form.
  nlohmann::json whole;
  if (auto st = json::read_json(src, whole); !st) return st;
  {
    json::ValueSource current(whole);
    ViewPreferences map;
    if (json::read_json(current, map)) {
      out = std::move(map);
      return {};
    }
  }
  {
    using json::Need;
    static constexpr json::Field kFields[] = {
        {"library", Need::defaulted}, {"tags", Need::defaulted}, {"folders", Need::defaulted}};
    json::ValueSource older(whole);
    ViewModePreferences views[3];
    auto st = json::read_record(older, "LegacyViewPreferences", kFields,
                                [&](std::size_t i) { return read_json(older, views[i]); });
    if (st) {
      out.clear();
      out.emplace(kLibraryDefaultView, std::move(views[0]));
      out.emplace(kTagDefaultView, std::move(views[1]));
      out.emplace(kFolderDefaultView, std::move(views[2]));
      return {};
    }
  }
  return std::unexpected(src.fail("data did not match any variant of untagged enum Compat"));
}

json::Status read_json(json::Source& src, GifLibrarySnapshot& out) {
  using json::Need;
  static constexpr json::Field kFields[] = {
      {"version"},
      {"indexed_folders", Need::required, "folders"},
      {"gifs"},
      {"sort_preference"},
      {"autoplay_enabled"},
      {"view_mode", Need::defaulted},
      {"view_preferences", Need::defaulted},
      {"query"},
      {"filter_mode"},
      {"tag_colors", Need::defaulted},
      {"settings", Need::defaulted},
      {"tag_sort_preference", Need::defaulted},
  };
  out = GifLibrarySnapshot{};
  return json::read_record(src, "GifLibrarySnapshot", kFields, [&](std::size_t i) -> json::Status {
    switch (i) {
      case 0:
        return read_json(src, out.version);
      case 1:
        return json::read_json(src, out.indexed_folders);
      case 2:
        return json::read_json(src, out.gifs);
      case 3:
        return read_json(src, out.sort_preference);
      case 4:
        return json::read_json(src, out.autoplay_enabled);
      case 5:
        return json::read_json(src, out.view_mode);
      case 6:
        return deserialize_view_preferences(src, out.view_preferences);
      case 7:
        return json::read_json(src, out.query);
      case 8:
        return read_json(src, out.filter_mode);
      case 9:
        return json::read_json(src, out.tag_colors);
      case 10:
        return read_json(src, out.settings);
      default:
        return read_json(src, out.tag_sort_preference);
    }
  });
}

}  // namespace pel::agents
