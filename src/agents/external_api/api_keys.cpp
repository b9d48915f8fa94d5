/*
 * Settles which GIPHY key applies by trying the sources in turn, each trimmed before it is used.
 */
#include "agents/external_api/api_keys.hpp"

#include <cstdlib>

#include "agents/models/text.hpp"
#include "base/utf8.hpp"
#include "platform/build_settings.hpp"

namespace pel::agents {

std::optional<std::string> read_env_api_key(const char* variable) {
  const char* value = std::getenv(variable);
  // The null test comes first because getenv answers null for an unset variable.
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  const std::string_view trimmed = text::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> resolve_giphy_api_key(const std::optional<std::string>& settings_key) {
  if (settings_key) return std::string(text::trim(*settings_key));
  // A blank or badly encoded variable counts as absent, so the built-in key gets its turn.
  if (auto env = read_env_api_key("GIPHY_API_KEY")) return env;
  const std::string_view built_in = text::trim(platform::build_settings().giphy_default_key);
  if (!built_in.empty()) return std::string(built_in);
  return read_env_api_key("GIPHY_TEST_KEY");
}

}  // namespace pel::agents
