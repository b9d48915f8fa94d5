/*
 * Keeps one process-wide BuildSettings, filled from the rows of build_settings.inc on first use
 * and then changed in place by name. Readers and both overrides reach the same object, so an
 * override also shows through references handed out earlier. Nothing here locks, so overrides must
 * finish before other threads read.
 */
#include "platform/build_settings.hpp"

#include <utility>

namespace pel::platform {
namespace {

struct Row {
  std::string_view name;
  std::string_view value;
};

constexpr Row kDefaults[] = {
#include "build_settings.inc"
};

// Points into `s` itself, so a write through the result changes the setting. A new member also
// needs an entry here to be reachable by name.
std::string* field(BuildSettings& s, std::string_view name) {
  std::pair<std::string_view, std::string*> fields[] = {
      {"giphy_api_base", &s.giphy_api_base},
      {"giphy_web_base", &s.giphy_web_base},
      {"giphy_default_key", &s.giphy_default_key},
      {"feedback_base", &s.feedback_base},
      {"feedback_token", &s.feedback_token},
      {"device_id_salt", &s.device_id_salt},
      {"update_endpoint", &s.update_endpoint},
      {"update_pubkey", &s.update_pubkey},
      {"analytics_project_key", &s.analytics_project_key},
      {"analytics_host", &s.analytics_host},
      {"maker_website", &s.maker_website},
      {"giphy_key_page", &s.giphy_key_page},
  };
  for (auto& [key, ptr] : fields) {
    if (key == name) return ptr;
  }
  return nullptr;
}

BuildSettings& mutable_settings() {
  static BuildSettings settings = [] {
    BuildSettings s;
    // Each row's name must be one that field() knows, as the result is dereferenced directly.
    for (const Row& row : kDefaults) *field(s, row.name) = std::string(row.value);
    return s;
  }();
  return settings;
}

}  // namespace

const BuildSettings& build_settings() { return mutable_settings(); }

bool override_build_setting(std::string_view name, std::string value) {
  std::string* target = field(mutable_settings(), name);
  if (target == nullptr) return false;
  *target = std::move(value);
  return true;
}

std::expected<void, std::string> override_build_setting(std::string_view assignment) {
  // Only the first '=' splits, so "feedback_token=a=b" stores "a=b", and "feedback_token=" stores
  // an empty value.
  const auto eq = assignment.find('=');
  if (eq == std::string_view::npos) return std::unexpected("--set takes NAME=VALUE");
  const std::string_view name = assignment.substr(0, eq);
  if (!override_build_setting(name, std::string(assignment.substr(eq + 1))))
    return std::unexpected("unknown build setting: " + std::string(name));
  return {};
}

}  // namespace pel::platform
