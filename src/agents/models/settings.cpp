#include "agents/models/settings.hpp"

namespace pel::agents {
namespace {

constexpr json::Variant kUpdateModes[] = {{"Automatic"}, {"Manual"}};
constexpr json::Variant kSkinTones[] = {
    {"Light"}, {"MediumLight"}, {"Medium"}, {"MediumDark"}, {"Dark"}};

template <typename E, std::size_t N>
json::Status read_unit_enum(json::Source& src, E& out, const json::Variant (&variants)[N]) {
  auto index = json::read_variant(src, variants, [](std::size_t) -> json::Status { return {}; });
  if (!index) return std::unexpected(std::move(index).error());
  out = static_cast<E>(*index);
  return {};
}

}  // namespace

std::string default_search_shortcut() { return "Cmd+F"; }

std::string_view to_string(UpdateMode mode) {
  return kUpdateModes[static_cast<std::size_t>(mode)].name;
}
std::string_view to_string(EmojiSkinTone tone) {
  return kSkinTones[static_cast<std::size_t>(tone)].name;
}

void write_json(json::Writer& w, UpdateMode mode) { w.string(to_string(mode)); }
void write_json(json::Writer& w, EmojiSkinTone tone) { w.string(to_string(tone)); }

void write_json(json::Writer& w, const DuplicateRules& r) {
  w.begin_object();
  w.member("similar_file_name", r.similar_file_name);
  w.member("same_frames", r.same_frames);
  w.member("same_fps", r.same_fps);
  w.member("same_dimensions", r.same_dimensions);
  w.member("same_length", r.same_length);
  w.member("same_file_size", r.same_file_size);
  w.member("same_file_type", r.same_file_type);
  w.end_object();
}

void write_json(json::Writer& w, const AppSettings& s) {
  w.begin_object();
  w.member("autostart_enabled", s.autostart_enabled);
  w.member("disable_lazy_loading", s.disable_lazy_loading);
  w.member("search_shortcut", s.search_shortcut);
  w.member("update_mode", s.update_mode);
  w.member("language", s.language);
  w.member("emoji_skin_tone", s.emoji_skin_tone);
  w.member("hide_stickers_from_all", s.hide_stickers_from_all);
  w.member("gif_hover_delay_ms", s.gif_hover_delay_ms);
  w.member("giphy_api_key", s.giphy_api_key);
  w.member("duplicate_rules", s.duplicate_rules);
  w.end_object();
}

json::Status read_json(json::Source& src, UpdateMode& out) {
  return read_unit_enum(src, out, kUpdateModes);
}
json::Status read_json(json::Source& src, EmojiSkinTone& out) {
  return read_unit_enum(src, out, kSkinTones);
}

json::Status read_json(json::Source& src, DuplicateRules& out) {
  using json::Need;
  static constexpr json::Field kFields[] = {
      {"similar_file_name", Need::defaulted}, {"same_frames", Need::defaulted},
      {"same_fps", Need::defaulted},          {"same_dimensions", Need::defaulted},
      {"same_length", Need::defaulted},       {"same_file_size", Need::defaulted},
      {"same_file_type", Need::defaulted},
  };
  out = DuplicateRules{};
  bool* const fields[] = {&out.similar_file_name, &out.same_frames, &out.same_fps,
                          &out.same_dimensions,   &out.same_length, &out.same_file_size,
                          &out.same_file_type};
  return json::read_record(src, "DuplicateRules", kFields,
                           [&](std::size_t i) { return json::read_json(src, *fields[i]); });
}

json::Status read_json(json::Source& src, AppSettings& out) {
  using json::Need;
  static constexpr json::Field kFields[] = {
      {"autostart_enabled", Need::defaulted},
      {"disable_lazy_loading", Need::defaulted},
      {"search_shortcut", Need::defaulted},
      {"update_mode", Need::defaulted},
      {"language", Need::defaulted},
      {"emoji_skin_tone", Need::defaulted},
      {"hide_stickers_from_all", Need::defaulted},
      {"gif_hover_delay_ms", Need::defaulted},
      {"giphy_api_key", Need::defaulted},
      {"duplicate_rules", Need::defaulted},
  };
  out = AppSettings{};
  return json::read_record(src, "AppSettings", kFields, [&](std::size_t i) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(src, out.autostart_enabled);
      case 1:
        return json::read_json(src, out.disable_lazy_loading);
      case 2:
        return json::read_json(src, out.search_shortcut);
      case 3:
        return read_json(src, out.update_mode);
      case 4:
        return json::read_json(src, out.language);
      case 5:
        return read_json(src, out.emoji_skin_tone);
      case 6:
        return json::read_json(src, out.hide_stickers_from_all);
      case 7:
        return json::read_json(src, out.gif_hover_delay_ms);
      case 8:
        return json::read_json(src, out.giphy_api_key);
      default:
        return read_json(src, out.duplicate_rules);
    }
  });
}

}  // namespace pel::agents
