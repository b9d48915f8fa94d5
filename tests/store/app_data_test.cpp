#include <gtest/gtest.h>

#include "base/os_error.hpp"
#include "platform/app_dirs.hpp"
#include "platform/app_folders.hpp"
#include "store_test_support.hpp"

namespace pel::agents {
namespace {

namespace fs = std::filesystem;
using testing::AppDataTest;

TEST(AppDirs, ApplicationSupportFolderRules) {
  using platform::linux_application_support_dir;
  EXPECT_EQ(linux_application_support_dir("/x/data", fs::path("/home/u")), fs::path("/x/data"));
  EXPECT_EQ(linux_application_support_dir("relative", fs::path("/home/u")),
            fs::path("/home/u/.local/share"));
  EXPECT_EQ(linux_application_support_dir("", fs::path("/home/u")),
            fs::path("/home/u/.local/share"));
  EXPECT_EQ(linux_application_support_dir(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(platform::macos_application_support_dir(fs::path("/Users/u")),
            fs::path("/Users/u/Library/Application Support"));
  EXPECT_EQ(platform::macos_application_support_dir(std::nullopt), std::nullopt);
  EXPECT_EQ(base::os_error_text(2), "No such file or directory (os error 2)");
}

TEST_F(AppDataTest, ManagedPathsCompareWholeComponents) {
  fs::create_directories(base() / "Pel Loma" / "previews");
  fs::create_directories(base() / "Pel Loma Dev");
  fs::create_directories(root() / "elsewhere");
  fs::create_directory_symlink(base() / "Pel Loma", root() / "elsewhere" / "link");
  struct Case {
    fs::path path;
    bool managed;
  };
  const Case cases[] = {
      {base() / "Pel Loma", true},
      {base() / "Pel Loma/", true},
      {base() / "Pel Loma" / "previews" / "a_b.png", true},
      {base() / "PelLoma" / "x" / "y.gif", true},  // folder does not exist
      {base() / "Pel Loma Dev" / "a.gif", true},
      {base() / "Pel Loma" / ".." / "Pel Loma" / "a", true},
      {root() / "elsewhere" / "link" / "previews", true},  // through a symbolic link
      {base() / "Pel Lomas" / "a.gif", false},
      {base() / "Pel Loma Dev2" / "a.gif", false},
      {base() / "Pel Lomax", false},
      {base(), false},
      {root() / "elsewhere", false},
      {"relative/Pel Loma", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_managed_app_data_path(c.path, platform::application_support_dir()),
              c.managed)
        << c.path;
  }
}

TEST_F(AppDataTest, PreviewFolders) {
  EXPECT_EQ(
      platform::preview_dir_for_app_dir("Pel Loma", platform::application_support_dir()).value(),
      base() / "Pel Loma" / "previews");
  EXPECT_EQ(
      platform::preview_dir_for_app_dir("PelLoma", platform::application_support_dir()).value(),
      base() / "PelLoma" / "previews");
  EXPECT_FALSE(fs::exists(base() / "PelLoma"));
}

TEST(AppData, NoBaseFolderManagesNothing) {
  EXPECT_EQ(platform::preview_dir_for_app_dir("Pel Loma", std::nullopt).error(),
            "Could not determine data directory");
  EXPECT_FALSE(platform::is_managed_app_data_path("/tmp/Pel Loma", std::nullopt));
  EXPECT_TRUE(platform::is_managed_app_data_path("/nowhere/Pel Loma Dev/x", fs::path("/nowhere")));
}

}  // namespace
}  // namespace pel::agents
