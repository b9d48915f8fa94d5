/*
 * Answers which platform the program runs on, with a hash standing in for the device's own id. The
 * device record is read first, and without one the hash stays empty. With one, device_id_salt
 * picks a salt and hash_device_id digests salt and id together, so the raw id is not part of the
 * answer.
 */
#include "commands/analytics.hpp"

#include <sodium.h>

#include <cstdlib>

#include "agents/models/text.hpp"
#include "base/utf8.hpp"
#include "platform/build_settings.hpp"
#include "platform/device.hpp"

namespace pel::commands {
namespace {

// Fixed for all builds, so hashes stay stable for builds that carry no salt of their own.
constexpr std::string_view kFallbackSaltLabel = "pel-loma-device-id-salt-fallback-1";
// The label is part of the hashed input whenever the fallback salt is used, so editing it changes
// those hashes; this check notices a change of length only.
static_assert(kFallbackSaltLabel.size() == 34);

// The application manifest's bundle identifier.
constexpr std::string_view kBundleIdentifier = "com.pelloma.pelloma";

std::string_view platform_name() {
#if defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

}  // namespace

std::optional<std::string> hash_device_id(std::string_view salt, std::string_view platform_uuid) {
  // Normalised before hashing, because the digest would otherwise differ for the same id written
  // in upper case or with blanks around it.
  const std::string uuid = agents::text::to_lower(agents::text::trim(platform_uuid));
  const std::string_view trimmed_salt = agents::text::trim(salt);
  if (uuid.empty() || trimmed_salt.empty()) return std::nullopt;
  std::string input;
  input.reserve(trimmed_salt.size() + 1 + uuid.size());
  input.append(trimmed_salt).append(":").append(uuid);
  unsigned char digest[crypto_hash_sha256_BYTES];
  // Calling this repeatedly is fine: libsodium answers 1 when it is already initialised, so only a
  // negative value is a failure.
  if (sodium_init() < 0) return std::nullopt;
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(sizeof digest * 2);
  for (std::size_t i = 0; i < sizeof digest; ++i) {
    // High four bits first, so byte 0xAF is written as "af" and 0x05 keeps its leading zero.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

std::string device_id_salt(std::string_view bundle_identifier) {
  // A value that is not valid UTF-8 or is blank counts as not set, and the choice falls through to
  // the build's salt.
  if (const char* env = std::getenv("POSTHOG_DEVICE_ID_SALT");
      env != nullptr && base::is_valid_utf8(env)) {
    const std::string_view trimmed = agents::text::trim(env);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  const std::string_view built_in = agents::text::trim(platform::build_settings().device_id_salt);
  if (!built_in.empty()) return std::string(built_in);
  return std::string(bundle_identifier) + ":" + std::string(kFallbackSaltLabel);
}

AnalyticsContext build_analytics_context(const std::optional<std::string>& device_record,
                                         std::string_view bundle_identifier) {
  AnalyticsContext context{std::string(platform_name()), "x86_64", std::nullopt};
  if (device_record) {
    context.app_device_id_hash = hash_device_id(device_id_salt(bundle_identifier), *device_record);
  }
  return context;
}

Answer<AnalyticsContext> get_analytics_context(const CommandContext&) {
  return build_analytics_context(platform::read_device_record(), kBundleIdentifier);
}

}  // namespace pel::commands
