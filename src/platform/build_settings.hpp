#pragma once
// Settings of the build: service addresses, keys and links fixed when the program is built
// (CMake cache variables of the same names). The command runner may override them for one run,
// before anything reads them, so tests can point network peers at servers on 127.0.0.1.

#include <expected>
#include <string>
#include <string_view>

namespace pel::platform {

struct BuildSettings {
  std::string giphy_api_base;
  std::string giphy_web_base;
  std::string giphy_default_key;
  std::string feedback_base;
  std::string feedback_token;
  std::string device_id_salt;
  std::string update_endpoint;
  std::string update_pubkey;
  std::string analytics_project_key;
  std::string analytics_host;
  std::string maker_website;
  std::string giphy_key_page;
};

// The settings in force. Thread-safe to read once start-up has finished overriding.
const BuildSettings& build_settings();

// Replaces one setting by name; false when no setting has that name. Call only during start-up,
// before any other thread reads the settings.
bool override_build_setting(std::string_view name, std::string value);

// The same from the text of a "--set NAME=VALUE" option; the error is the text to show the user.
std::expected<void, std::string> override_build_setting(std::string_view assignment);

}  // namespace pel::platform
