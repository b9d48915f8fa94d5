#pragma once
// The library document: folders, items, settings and the web interface's view state. One and the
// same document is the snapshot file, an exported library and the body of load_snapshot.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "agents/models/gif_item.hpp"
#include "agents/models/indexed_folder.hpp"
#include "agents/models/settings.hpp"
#include "base/spare.hpp"
#include "json/source.hpp"
#include "json/writer.hpp"

namespace pel::agents {

// The largest snapshot or library file read, in bytes: far above any real library (100,000
// items take about 70 MB), so only a file that is no library at all is refused.
inline constexpr std::uint64_t kLibraryFileByteLimit = 1ull << 30;

enum class Version : std::uint8_t { V1 = 1, V2 = 2 };
enum class SearchSortOption : std::uint8_t {
  DateAddedDescending,
  NameAscending,
  UsageCountDescending
};
// JSON names "recent", "name", "most-used".
enum class TagSortOption : std::uint8_t { Recent, Name, MostUsed };

std::string_view to_string(Version v);
std::string_view to_string(SearchSortOption v);
std::string_view to_string(TagSortOption v);

// The selected filter of the library views; Tag and Folder carry a text.
struct FilterMode {
  enum class Kind : std::uint8_t { All, Recent, Favorites, Hidden, Tag, Folder, Stickers };
  Kind kind = Kind::All;
  std::string value;  // the tag or folder for Tag and Folder, empty otherwise

  static FilterMode tag(std::string t) { return {Kind::Tag, std::move(t)}; }
  static FilterMode folder(std::string f) { return {Kind::Folder, std::move(f)}; }
  friend bool operator==(const FilterMode&, const FilterMode&) = default;
};

std::string default_view_mode();

struct ViewModePreferences {
  std::string view_mode = default_view_mode();
  std::vector<std::string> list_columns;

  friend bool operator==(const ViewModePreferences&, const ViewModePreferences&) = default;
};

// The older form of `view_preferences`, accepted on reading only: one view per field.
struct LegacyViewPreferences {
  ViewModePreferences library;
  ViewModePreferences tags;
  ViewModePreferences folders;
};

// View keys the reader makes when it converts the older three-field form.
inline constexpr std::string_view kLibraryDefaultView = "__library_default";
inline constexpr std::string_view kTagDefaultView = "__tag_default";
inline constexpr std::string_view kFolderDefaultView = "__folder_default";

using ViewPreferences = std::unordered_map<std::string, ViewModePreferences>;
using TagColors = std::unordered_map<std::string, std::string>;

struct GifLibrarySnapshot {
  Version version = Version::V2;
  std::vector<IndexedFolder> indexed_folders;
  std::vector<GifItem> gifs;
  SearchSortOption sort_preference = SearchSortOption::DateAddedDescending;
  bool autoplay_enabled = true;
  std::string view_mode = default_view_mode();
  ViewPreferences view_preferences;
  std::string query;
  FilterMode filter_mode;
  TagColors tag_colors;
  AppSettings settings;
  TagSortOption tag_sort_preference = TagSortOption::Name;

  friend bool operator==(const GifLibrarySnapshot&, const GifLibrarySnapshot&) = default;
};

void write_json(json::Writer& w, Version v);
void write_json(json::Writer& w, SearchSortOption v);
void write_json(json::Writer& w, TagSortOption v);
void write_json(json::Writer& w, const FilterMode& v);
void write_json(json::Writer& w, const ViewModePreferences& v);
void write_json(json::Writer& w, const GifLibrarySnapshot& snapshot);
std::size_t json_size_hint(const GifLibrarySnapshot& snapshot);

json::Status read_json(json::Source& src, Version& out);
json::Status read_json(json::Source& src, SearchSortOption& out);
json::Status read_json(json::Source& src, TagSortOption& out);
json::Status read_json(json::Source& src, FilterMode& out);
json::Status read_json(json::Source& src, ViewModePreferences& out);
// The current map form, or the older form with the fields library, tags and folders, which
// becomes the three fixed view keys.
json::Status deserialize_view_preferences(json::Source& src, ViewPreferences& out);
// Reads into the room of the spare item list when `out` has none (see base/spare.hpp).
json::Status read_json(json::Source& src, GifLibrarySnapshot& out);

// The item lists of libraries: a library that is replaced gives its list back (commands'
// replace_library), and a library read takes it.
inline base::Spare<std::vector<GifItem>>& spare_library_items() {
  static base::Spare<std::vector<GifItem>> spare;
  return spare;
}

}  // namespace pel::agents
