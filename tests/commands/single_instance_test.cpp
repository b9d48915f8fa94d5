#include "main/single_instance.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace
}  // namespace pel::main
