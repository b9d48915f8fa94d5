/*
 * Checks how a device record and a salt become the hash in the analytics context, and where the
 * salt comes from. Salt and settings live in process-wide state, the environment and the build
 * settings, so the precedence test sets both for each row and puts the build setting back at the
 * end.
 */
#include "commands/analytics.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/build_settings.hpp"

namespace pel::commands {
namespace {

TEST(DeviceHash, IsTheSaltedDigestOfTheLowerCaseRecord) {
  const std::string expected = "289f0bc57b6854e5dae8b3263b6055d9a5d481146f717fe83984aabcf77030bc";
  EXPECT_EQ(hash_device_id("salt", "4c4c4544-0035-5210-8057-b4c04f4e3732"), expected);
  EXPECT_EQ(hash_device_id("  salt\t", " 4C4C4544-0035-5210-8057-B4C04F4E3732\n"), expected);
  EXPECT_NE(hash_device_id("other", "4c4c4544-0035-5210-8057-b4c04f4e3732"), expected);
  EXPECT_NE(hash_device_id("salt", "4c4c4544-0035-5210-8057-b4c04f4e3733"), expected);
  // Blank counts as missing once trimmed, for salt and record alike, so no hash is made.
  EXPECT_EQ(hash_device_id("   ", "4c4c4544"), std::nullopt);
  EXPECT_EQ(hash_device_id("salt", " \n"), std::nullopt);
}

// The environment wins over the built-in value, and a blank one falls through. With both blank,
// the salt is the app identifier, a colon and a fixed suffix.
TEST(DeviceHash, TakesTheSaltByPrecedence) {
  const std::string saved = platform::build_settings().device_id_salt;
  struct Case {
    const char* env;  // nullptr: unset
    std::string built_in;
    std::string salt;
  } cases[] = {
      {" from-env ", "built", "from-env"},
      {"   ", " built ", "built"},
      {nullptr, "built", "built"},
      {nullptr, "  ", "com.pelloma.pelloma:pel-loma-device-id-salt-fallback-1"},
  };
  for (const auto& c : cases) {
    c.env ? setenv("POSTHOG_DEVICE_ID_SALT", c.env, 1) : unsetenv("POSTHOG_DEVICE_ID_SALT");
    platform::override_build_setting("device_id_salt", c.built_in);
    EXPECT_EQ(device_id_salt("com.pelloma.pelloma"), c.salt);
  }
  // With both sources cleared, the hash below rests on the fallback salt.
  unsetenv("POSTHOG_DEVICE_ID_SALT");
  platform::override_build_setting("device_id_salt", "");
  const auto context = build_analytics_context("0123456789abcdef", "com.pelloma.pelloma");
  EXPECT_EQ(context,
            (AnalyticsContext{"linux", "x86_64",
                              "03b2c443d57275f046c05f22c39eeeb156886c5d4550fceeb3221dc04c61d246"}));
  EXPECT_EQ(build_analytics_context(std::nullopt, "com.pelloma.pelloma"),
            (AnalyticsContext{"linux", "x86_64", std::nullopt}));
  platform::override_build_setting("device_id_salt", saved);
}

}  // namespace
}  // namespace pel::commands
