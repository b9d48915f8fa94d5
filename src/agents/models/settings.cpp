/*
 * Converts the preferences and their two enums between memory and JSON. The records go through
 * field tables, the enums through name tables indexed by the enumerator's number. Each name table
 * serves to_string, writing and reading alike, so a name is spelled in one place. Errors met while
 * reading are handed back to the caller.
 */
#include "agents/models/settings.hpp"

#include "json/record.hpp"

namespace pel::agents {
namespace {

// The position is the enumerator's value: "Automatic" is 0, "Manual" is 1. The enum and the table
// have to change together.
constexpr json::Variant kUpdateModes[] = {{"Automatic"}, {"Manual"}};
// Same order as EmojiSkinTone; "Medium" at index 2 is EmojiSkinTone::Medium. An entry inserted in
// only one of the two shifts the meaning of those after it.
constexpr json::Variant kSkinTones[] = {
    {"Light"}, {"MediumLight"}, {"Medium"}, {"MediumDark"}, {"Dark"}};

// Looks the name up in the table and casts its index to E, which therefore needs enumerators
// counting from 0 without gaps. `out` is assigned only after success, so a failed read leaves it
// as it was.
template <typename E, std::size_t N>
json::Status read_unit_enum(json::Source& src, E& out, const json::Variant (&variants)[N]) {
  // The callback reads nothing because no entry of these tables carries a value.
  auto index = json::read_variant(src, variants, [](std::size_t) -> json::Status { return {}; });
  if (!index) return std::unexpected(std::move(index).error());
  out = static_cast<E>(*index);
  return {};
}

using json::field;

// Every field of both records may be missing: it takes its default.
constexpr json::FieldRules kDefaulted{.need = json::Need::defaulted};

constexpr json::Record kDuplicateRules{
    "DuplicateRules",
    field<&DuplicateRules::similar_file_name>("similar_file_name", kDefaulted),
    field<&DuplicateRules::same_frames>("same_frames", kDefaulted),
    field<&DuplicateRules::same_fps>("same_fps", kDefaulted),
    field<&DuplicateRules::same_dimensions>("same_dimensions", kDefaulted),
    field<&DuplicateRules::same_length>("same_length", kDefaulted),
    field<&DuplicateRules::same_file_size>("same_file_size", kDefaulted),
    field<&DuplicateRules::same_file_type>("same_file_type", kDefaulted),
};

// Absent optional values are written as null.
constexpr json::Record kAppSettings{
    "AppSettings",
    field<&AppSettings::autostart_enabled>("autostart_enabled", kDefaulted),
    field<&AppSettings::disable_lazy_loading>("disable_lazy_loading", kDefaulted),
    field<&AppSettings::search_shortcut>("search_shortcut", kDefaulted),
    field<&AppSettings::update_mode>("update_mode", kDefaulted),
    field<&AppSettings::language>("language", kDefaulted),
    field<&AppSettings::emoji_skin_tone>("emoji_skin_tone", kDefaulted),
    field<&AppSettings::hide_stickers_from_all>("hide_stickers_from_all", kDefaulted),
    field<&AppSettings::gif_hover_delay_ms>("gif_hover_delay_ms", kDefaulted),
    field<&AppSettings::giphy_api_key>("giphy_api_key", kDefaulted),
    field<&AppSettings::duplicate_rules>("duplicate_rules", kDefaulted),
};

}  // namespace

// Initial value of AppSettings::search_shortcut, so settings built in code start with it as well.
std::string default_search_shortcut() { return "Cmd+F"; }

std::string_view to_string(UpdateMode mode) {
  // The mode indexes the table unchecked, so it must be a declared enumerator. The text lives as
  // long as the program.
  return kUpdateModes[static_cast<std::size_t>(mode)].name;
}
std::string_view to_string(EmojiSkinTone tone) {
  return kSkinTones[static_cast<std::size_t>(tone)].name;
}

// The document holds the name and not the number, so reordering the enum together with its table
// leaves stored documents readable, while renaming an entry does not.
void write_json(json::Writer& w, UpdateMode mode) { w.string(to_string(mode)); }
void write_json(json::Writer& w, EmojiSkinTone tone) { w.string(to_string(tone)); }

void write_json(json::Writer& w, const DuplicateRules& rules) {
  json::write_record(w, rules, kDuplicateRules);
}
void write_json(json::Writer& w, const AppSettings& settings) {
  json::write_record(w, settings, kAppSettings);
}

json::Status read_json(json::Source& src, UpdateMode& out) {
  return read_unit_enum(src, out, kUpdateModes);
}
json::Status read_json(json::Source& src, EmojiSkinTone& out) {
  return read_unit_enum(src, out, kSkinTones);
}

json::Status read_json(json::Source& src, DuplicateRules& out) {
  return json::read_record(src, out, kDuplicateRules);
}

json::Status read_json(json::Source& src, AppSettings& out) {
  return json::read_record(src, out, kAppSettings);
}

}  // namespace pel::agents
