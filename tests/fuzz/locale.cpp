// Locale names, as the environment and the saved settings give them: every one resolves to one
// of the two languages of the native side.

#include "localization/locale.hpp"

#include <cstdlib>
#include <string>

#include "fuzz_targets.hpp"

namespace pel::fuzz {

void locale(std::string_view input) {
  namespace l10n = localization;
  const auto known = [](std::string_view locale) {
    return locale == l10n::kSwedish || locale == l10n::kEnglish;
  };
  if (!known(l10n::normalize_locale(input))) std::abort();
  if (!known(l10n::resolve_app_locale(input))) std::abort();
  if (l10n::help_window_title(input).empty()) std::abort();
  // From the environment, where a value is a C string.
  const std::string value(input.substr(0, input.find('\0')));
  ::setenv("LC_ALL", value.c_str(), 1);
  if (!known(l10n::detect_system_locale())) std::abort();
  ::unsetenv("LC_ALL");
}

}  // namespace pel::fuzz
