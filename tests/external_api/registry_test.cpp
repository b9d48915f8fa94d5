/*
 * Tests how providers are registered and searched, and how the GIPHY key is chosen from its
 * several sources. The registry is filled with scripted providers, so no network is needed. The
 * key test changes environment variables and a build setting, which the whole process shares, and
 * so has to clean up after itself.
 */
#include "agents/external_api/registry.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "agents/external_api/api_keys.hpp"
#include "agents/external_api/giphy/giphy_provider.hpp"
#include "platform/build_settings.hpp"

namespace pel::agents {
namespace {

// A provider that answers from a script, for the registry's own rules.
class FakeProvider final : public ExternalGifProvider {
 public:
  FakeProvider(std::string name, bool fails) : name_(std::move(name)), fails_(fails) {}
  // The view points into name_, so it is valid only as long as the provider lives.
  std::string_view name() const override { return name_; }
  ProviderResult<ExternalSearchResult> search(std::string_view query, std::optional<std::uint32_t>,
                                              const std::optional<std::string>&,
                                              bool) const override {
    if (fails_) return std::unexpected("down");
    ExternalSearchResult r;
    // Copied, because the view may not outlive the call while the result does.
    r.query = std::string(query);
    r.provider = name_;
    return r;
  }
  ProviderResult<ExternalSearchResult> trending(std::optional<std::uint32_t>,
                                                const std::optional<std::string>&,
                                                bool) const override {
    return std::unexpected("unused");
  }
  ProviderResult<ExternalGifItem> get_by_id(std::string_view) const override {
    return std::unexpected("unused");
  }
  bool requires_auth() const override { return false; }
  bool is_configured() const override { return true; }
  void set_api_key(std::string key) override { key_ = std::move(key); }
  std::string key_;

 private:
  std::string name_;
  bool fails_;
};

TEST(Registry, FindsTheFirstExactNameAndSearchesAllInOrder) {
  ExternalApiRegistry registry;
  // The registry takes ownership on the next line; this raw pointer is kept only to compare
  // identity and must not be deleted here.
  auto* first = new FakeProvider("giphy", false);
  registry.register_provider(std::unique_ptr<ExternalGifProvider>(first));
  registry.register_provider(std::make_unique<FakeProvider>("broken", true));
  registry.register_provider(std::make_unique<FakeProvider>("giphy", false));
  EXPECT_EQ(registry.find("giphy"), first);
  // Names are compared byte for byte, with no folding of case and no trimming.
  EXPECT_EQ(registry.find("GIPHY"), nullptr);
  EXPECT_EQ(registry.find(" giphy"), nullptr);
  // A second provider of the same name is kept and listed, though find returns the earlier one.
  EXPECT_EQ(registry.list_providers(), (std::vector<std::string>{"giphy", "broken", "giphy"}));
  auto pages = registry.search_all("cats", std::nullopt);
  // Three providers are searched, but the failing one is left out without spoiling the other two
  // pages.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].query, "cats");
}

struct EnvCase {
  const char* name;
  // Absent and blank differ: an absent key lets the search go on, a blank one ends it with an
  // empty key.
  std::optional<std::string> settings_key;
  const char* api_env;   // nullptr: unset
  const char* test_env;  // nullptr: unset
  std::string built_in;
  std::optional<std::string> expected;
};

// The order is settings, GIPHY_API_KEY, built-in key, GIPHY_TEST_KEY. After the settings, a source
// that is blank once trimmed is passed over, so a blank variable still yields the built-in key.
TEST(ApiKeys, ResolveInTheirOrder) {
  const EnvCase cases[] = {
      {"settings key trimmed", "  word  ", "env", "test", "builtin", "word"},
      {"blank settings key wins", "   ", "env", "test", "builtin", ""},
      {"environment trimmed", std::nullopt, "  envkey ", "test", "builtin", "envkey"},
      {"blank environment skipped", std::nullopt, "  ", "test", " builtin ", "builtin"},
      {"test key last", std::nullopt, nullptr, " testkey ", "", "testkey"},
      {"nothing anywhere", std::nullopt, nullptr, "  ", "  ", std::nullopt},
      {"invalid UTF-8 skipped", std::nullopt, "\xFF\xFE", nullptr, "", std::nullopt},
  };
  // A copy, since the loop overrides this very setting.
  const std::string saved = platform::build_settings().giphy_default_key;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument makes setenv overwrite, otherwise a value from the previous row would
    // stay.
    c.api_env ? setenv("GIPHY_API_KEY", c.api_env, 1) : unsetenv("GIPHY_API_KEY");
    c.test_env ? setenv("GIPHY_TEST_KEY", c.test_env, 1) : unsetenv("GIPHY_TEST_KEY");
    platform::override_build_setting("giphy_default_key", c.built_in);
    // Does not end the test on failure, so the cleanup below still runs.
    EXPECT_EQ(resolve_giphy_api_key(c.settings_key), c.expected);
  }
  unsetenv("GIPHY_API_KEY");
  unsetenv("GIPHY_TEST_KEY");
  platform::override_build_setting("giphy_default_key", saved);
}

}  // namespace
}  // namespace pel::agents
