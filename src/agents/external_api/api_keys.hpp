#pragma once
// Which GIPHY key the provider uses: the settings' key, else GIPHY_API_KEY, else the build's
// default key, else GIPHY_TEST_KEY.

#include <optional>
#include <string>
#include <string_view>

namespace pel::agents {

// The variable's value trimmed of Unicode white space; nullopt when unset, not valid UTF-8 or
// blank.
std::optional<std::string> read_env_api_key(const char* variable);

// A present settings key wins even when blank (it then leaves GIPHY unconfigured); an absent one
// falls back to the environment and the build's default.
std::optional<std::string> resolve_giphy_api_key(const std::optional<std::string>& settings_key);

}  // namespace pel::agents
