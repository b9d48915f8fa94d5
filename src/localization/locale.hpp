#pragma once
// The interface language of the native parts (menu bar, help window title). The native side knows
// Swedish and English; every other language is English.

#include <optional>
#include <string_view>

namespace pel::localization {

inline constexpr std::string_view kSwedish = "sv";
inline constexpr std::string_view kEnglish = "en";

// "sv" when the language part of `value` (trimmed, lower-cased, cut at the first "-", "." or
// "_") is exactly "sv"; "en" otherwise, also for an absent value.
std::string_view normalize_locale(std::optional<std::string_view> value);

// The locale of the process environment: the first of LC_ALL, LC_MESSAGES and LANG that is set to
// valid UTF-8 (even when empty), normalized.
std::string_view detect_system_locale();

// The saved language when it names one; "system", blank or absent follow the environment.
std::string_view resolve_app_locale(std::optional<std::string_view> saved_language);

// "Hjalp" for Swedish, "Help" otherwise; `locale` is normalized first.
std::string_view help_window_title(std::string_view locale);

}  // namespace pel::localization
