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
  std::vector<std::string> texts;
  for (const auto& c : cases) texts.push_back(c.path.string());
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const auto many = platform::managed_app_data_paths(views, platform::application_support_dir());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(
        platform::is_managed_app_data_path(cases[i].path, platform::application_support_dir()),
        cases[i].managed)
        << cases[i].path;
    EXPECT_EQ(many[i] != 0, cases[i].managed) << cases[i].path;
  }
}

// The test for a whole library resolves each folder once and each item with one lookup of its
// name; it gives the answers of the single-path test for every shape of path.
TEST_F(AppDataTest, ManyPathsGiveTheSingleTestsAnswers) {
  const fs::path previews = base() / "Pel Loma" / "previews";
  const fs::path library = root() / "library";
  fs::create_directories(previews);
  fs::create_directories(library / "sub");
  for (const auto& file : {previews / "p.png", library / "a.gif", library / "sub" / "b.gif"}) {
    testing::write_text(file, "x");
  }
  fs::create_symlink(previews / "p.png", library / "into-previews.gif");
  fs::create_symlink(library / "a.gif", previews / "out-of-previews.gif");
  fs::create_directory_symlink(previews, library / "previews-folder");
  fs::create_directory_symlink(library / "sub", previews / "sub-folder");
  const std::string lib = library.string(), prev = previews.string();
  std::vector<std::string> paths = {
      lib + "/a.gif",
      lib + "/sub/b.gif",
      lib + "/missing.gif",
      lib + "/into-previews.gif",
      lib + "/previews-folder/p.png",
      lib + "/previews-folder/missing.png",
      prev + "/p.png",
      prev + "/missing.png",
      prev + "/out-of-previews.gif",
      prev + "/sub-folder/b.gif",
      prev + "//p.png",
      prev + "/./p.png",
      prev + "/../previews/p.png",
      lib + "/../library/a.gif",
      lib + "/a.gif/inside",  // a parent that is a file
      lib + "/gone/x.gif",    // a parent that does not exist
      lib + "/sub/",
      lib + "/sub/.",
      lib + "/sub/..",
      "/",
      "relative/x.gif",
      "",
  };
  // A folder that holds many of the paths is listed once instead of looked up name by name.
  fs::create_directories(library / "many");
  for (int i = 0; i < 100; ++i) {
    const std::string name = lib + "/many/clip-" + std::to_string(i) + ".gif";
    if (i % 10 == 3) {
      fs::create_symlink(i % 20 == 3 ? previews / "p.png" : library / "a.gif", name);
    } else if (i % 10 != 7) {  // every tenth name is missing
      testing::write_text(name, "x");
    }
    paths.push_back(name);
  }
  // Enough paths to be worked on several threads.
  std::vector<std::string_view> views;
  for (int round = 0; round < 40; ++round) views.insert(views.end(), paths.begin(), paths.end());
  const auto many = platform::managed_app_data_paths(views, platform::application_support_dir());
  ASSERT_EQ(many.size(), views.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool single =
        platform::is_managed_app_data_path(paths[i], platform::application_support_dir());
    for (std::size_t k = i; k < views.size(); k += paths.size()) {
      EXPECT_EQ(many[k] != 0, single) << paths[i];
    }
  }
  const auto answer = [&](const std::string& path) {
    const std::string_view view = path;
    return platform::managed_app_data_paths({&view, 1}, platform::application_support_dir())[0];
  };
  EXPECT_TRUE(answer(lib + "/into-previews.gif"));
  EXPECT_FALSE(answer(prev + "/out-of-previews.gif"));
  EXPECT_TRUE(answer(prev + "/missing.png"));
  EXPECT_TRUE(
      many[std::find(paths.begin(), paths.end(), lib + "/many/clip-3.gif") - paths.begin()]);
  EXPECT_FALSE(
      many[std::find(paths.begin(), paths.end(), lib + "/many/clip-13.gif") - paths.begin()]);
  const std::string_view one = paths[6];
  EXPECT_EQ(platform::managed_app_data_paths({&one, 1}, std::nullopt), std::vector<char>{0});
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
