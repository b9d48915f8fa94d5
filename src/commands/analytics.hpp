#pragma once
// Analytics context: platform, architecture and the salted device-id hash.

#include <optional>
#include <string>
#include <string_view>

#include "commands/context.hpp"
#include "commands/online_records.hpp"

namespace pel::commands {

Answer<AnalyticsContext> get_analytics_context(const CommandContext& ctx);

// SHA-256 over salt ":" uuid (the salt trimmed, the UUID trimmed and lower-cased), as 64
// lower-case hex digits; nullopt when either is blank.
std::optional<std::string> hash_device_id(std::string_view salt, std::string_view platform_uuid);

// POSTHOG_DEVICE_ID_SALT when set and not blank, else the build's salt, else a fallback made
// from the bundle identifier.
std::string device_id_salt(std::string_view bundle_identifier);

// The context for a device record (nullopt: no record, no hash).
AnalyticsContext build_analytics_context(const std::optional<std::string>& device_record,
                                         std::string_view bundle_identifier);

}  // namespace pel::commands
