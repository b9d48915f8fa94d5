#pragma once
// The user's preferences, carried inside the library snapshot. The native side acts on
// `language` and `giphy_api_key`; the web interface interprets the rest.

#include <cstdint>
#include <optional>
#include <string>

#include "json/source.hpp"
#include "json/writer.hpp"

namespace pel::agents {

enum class UpdateMode : std::uint8_t { Automatic, Manual };
enum class EmojiSkinTone : std::uint8_t { Light, MediumLight, Medium, MediumDark, Dark };

std::string_view to_string(UpdateMode mode);
std::string_view to_string(EmojiSkinTone tone);

// The switches of duplicate detection; each one that is on adds a condition two items must meet.
struct DuplicateRules {
  bool similar_file_name = false;
  bool same_frames = true;
  bool same_fps = false;
  bool same_dimensions = true;
  bool same_length = true;
  bool same_file_size = true;
  bool same_file_type = true;

  friend bool operator==(const DuplicateRules&, const DuplicateRules&) = default;
};

std::string default_search_shortcut();

struct AppSettings {
  bool autostart_enabled = false;
  bool disable_lazy_loading = false;
  std::string search_shortcut = default_search_shortcut();
  UpdateMode update_mode = UpdateMode::Manual;
  std::optional<std::string> language;  // absent, blank or "system": the system locale
  EmojiSkinTone emoji_skin_tone = EmojiSkinTone::Light;
  bool hide_stickers_from_all = false;
  std::uint32_t gif_hover_delay_ms = 0;  // in ms
  std::optional<std::string> giphy_api_key;
  DuplicateRules duplicate_rules;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

void write_json(json::Writer& w, UpdateMode mode);
void write_json(json::Writer& w, EmojiSkinTone tone);
void write_json(json::Writer& w, const DuplicateRules& rules);
void write_json(json::Writer& w, const AppSettings& settings);

json::Status read_json(json::Source& src, UpdateMode& out);
json::Status read_json(json::Source& src, EmojiSkinTone& out);
// Every field is optional; a missing one takes its default.
json::Status read_json(json::Source& src, DuplicateRules& out);
json::Status read_json(json::Source& src, AppSettings& out);

}  // namespace pel::agents
