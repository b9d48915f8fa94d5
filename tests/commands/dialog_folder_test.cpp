/*
 * Runs main::last_added_folder() over a table of folder lists, each put into the harness's
 * snapshot first, and compares the path it picks.
 */
#include "main/dialog_folder.hpp"

#include <gtest/gtest.h>

#include "commands/harness.hpp"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;

agents::IndexedFolder folder_added(const fs::path& path, std::int64_t seconds) {
  agents::IndexedFolder folder;
  folder.path = path.string();
  folder.date_added = agents::Timestamp(seconds, 0);
  return folder;
}

TEST(LastAddedFolder, IsTheNewestFolderThatStillExists) {
  Harness h;
  const fs::path a = h.dir() / "a", b = h.dir() / "b", c = h.dir() / "c";
  fs::create_directories(a);
  fs::create_directories(b);
  fs::create_directories(c);
  struct Case {
    const char* name;
    std::vector<agents::IndexedFolder> folders;
    std::optional<fs::path> expected;
  };
  // The "gone" path is never created, so its date of 900 loses to a's 100, and b's 50 is older
  // still.
  const Case cases[] = {
      {"no folders", {}, std::nullopt},
      {"newest by date, not by place", {folder_added(b, 300), folder_added(a, 100)}, b},
      {"a tie goes to the later one", {folder_added(a, 200), folder_added(c, 200)}, c},
      {"a folder that is gone is passed over",
       {folder_added(a, 100), folder_added(h.dir() / "gone", 900), folder_added(b, 50)},
       a},
      {"nothing left", {folder_added(h.dir() / "gone", 900)}, std::nullopt},
  };
  // Inside the loop c is the case and hides the path c above.
  for (const Case& c : cases) {
    // The guard is a temporary, released before the next line runs.
    h.state().snapshot.lock()->indexed_folders = c.folders;
    EXPECT_EQ(main::last_added_folder(h.state()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pel::testing
