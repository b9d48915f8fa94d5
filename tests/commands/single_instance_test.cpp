#include "main/single_instance.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace pel::main {
namespace {

namespace fs = std::filesystem;

// The user's own library keeps the plain id; any other folder (a test's private XDG_DATA_HOME or
// HOME) gets a suffix of its own, the same in every run, and its own lock file.
TEST(InstanceKey, PlainIdForTheUsersOwnLibraryAndOneIdPerOtherFolder) {
  const fs::path home = "/home/ada";
  const auto own = instance_key("com.pelloma.pelloma", home / ".local/share", home);
  EXPECT_EQ(own.application_id, "com.pelloma.pelloma");
  EXPECT_EQ(own.lock_file, home / ".local/share/Pel Loma/pel-loma.lock");
  // The same folder written another way is the same library.
  EXPECT_EQ(instance_key("com.pelloma.pelloma", "/home/ada/.local//share/", home).application_id,
            "com.pelloma.pelloma");

  const auto other = instance_key("com.pelloma.pelloma", "/srv/test-1/data", home);
  ASSERT_TRUE(other.application_id.starts_with("com.pelloma.pelloma.library_"));
  EXPECT_EQ(other.application_id.size(), std::string("com.pelloma.pelloma.library_").size() + 16);
  EXPECT_EQ(other.application_id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789._", 0),
            std::string::npos);
  EXPECT_EQ(other.lock_file, fs::path("/srv/test-1/data/Pel Loma/pel-loma.lock"));
  EXPECT_EQ(instance_key("com.pelloma.pelloma", "/srv/test-1/data", home).application_id,
            other.application_id);
  EXPECT_NE(instance_key("com.pelloma.pelloma", "/srv/test-2/data", home).application_id,
            other.application_id);
  // Another user's home is another library.
  EXPECT_NE(instance_key("com.pelloma.pelloma", home / ".local/share", "/home/bo").application_id,
            "com.pelloma.pelloma");

  const auto nowhere = instance_key("com.pelloma.pelloma", std::nullopt, std::nullopt);
  EXPECT_EQ(nowhere.application_id, "com.pelloma.pelloma");
  EXPECT_TRUE(nowhere.lock_file.empty());
}

// Sets an environment variable (or removes it, for nullopt) for the test's scope.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~EnvironmentValue() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// HOME chooses the library's folder, but only the account's home in the user database makes it
// the user's own: a start with HOME alone pointing elsewhere is another library.
TEST(InstanceKey, TheUsersOwnLibraryIsTheAccountsNotHomes) {
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const fs::path account_home = account->pw_dir;
  const fs::path other_home = "/srv/pel-other-home";
  const std::string plain = "com.pelloma.pelloma";
  const std::string other_id =
      instance_key(plain, other_home / ".local/share", account_home).application_id;
  ASSERT_NE(other_id, plain);

  struct Case {
    std::optional<std::string> home, xdg_data_home;
    std::string id;
  };
  const Case cases[] = {
      {other_home.string(), std::nullopt, other_id},
      {(other_home / "").string(), "relative/ignored", other_id},
      {account_home.string(), std::nullopt, plain},
      // The account's own folder named by XDG_DATA_HOME is its own library, whatever HOME says.
      {other_home.string(), (account_home / ".local/share").string(), plain},
      {account_home.string(), "/srv/pel-other-data",
       instance_key(plain, fs::path("/srv/pel-other-data"), account_home).application_id},
  };
  for (const Case& c : cases) {
    const EnvironmentValue home("HOME", c.home);
    const EnvironmentValue xdg("XDG_DATA_HOME", c.xdg_data_home);
    const InstanceKey key = instance_key(plain);
    EXPECT_EQ(key.application_id, c.id)
        << c.home.value_or("-") << " " << c.xdg_data_home.value_or("-");
    // The lock file stays in the library's folder, which HOME chooses.
    const fs::path data = c.xdg_data_home && c.xdg_data_home->starts_with('/')
                              ? fs::path(*c.xdg_data_home)
                              : fs::path(*c.home) / ".local/share";
    EXPECT_EQ(key.lock_file, data / "Pel Loma/pel-loma.lock");
  }
}

}  // namespace
}  // namespace pel::main
