/*
 * Reduces every locale spelling to one of two constants, kSwedish or kEnglish. A saved language is
 * tried first and the environment second, and both routes end in normalize_locale, so callers can
 * compare a result with kSwedish directly.
 */
#include "localization/locale.hpp"

#include <cstdlib>
#include <string>

#include "agents/models/text.hpp"
#include "base/utf8.hpp"

namespace pel::localization {

std::string_view normalize_locale(std::optional<std::string_view> value) {
  const std::string lowered = agents::text::to_lower(agents::text::trim(value.value_or("")));
  // "sv_SE.UTF-8" is cut to "sv"; without a separator find_first_of gives npos and the whole text
  // is kept, so "swedish" ends as English.
  const std::string_view language =
      std::string_view(lowered).substr(0, lowered.find_first_of("-._"));
  return language == "sv" ? kSwedish : kEnglish;
}

std::string_view detect_system_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // Environment values are bytes; only well-formed UTF-8 counts as a value.
    if (value != nullptr && base::is_valid_utf8(value))
      return normalize_locale(std::string_view(value));
  }
  return normalize_locale(std::nullopt);
}

std::string_view resolve_app_locale(std::optional<std::string_view> saved_language) {
  if (saved_language) {
    const std::string_view trimmed = agents::text::trim(*saved_language);
    if (!trimmed.empty() && trimmed != "system") return normalize_locale(trimmed);
  }
  return detect_system_locale();
}

std::string_view help_window_title(std::string_view locale) {
  return normalize_locale(locale) == kSwedish ? "Hjalp" : "Help";
}

}  // namespace pel::localization
