/*
 * Runs FileOperationsAgent and process_duplicate_deletions on real files below the test home's
 * library folder. Single moves are checked for their effect on disk and for their exact error
 * texts. The batch test sends a list of ids through a Trash that records each path, then compares
 * the deleted ids, the failures and the recorded paths. The last test fixes the JSON form of a
 * batch result.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agents/file_operations/file_operations_agent.hpp"
#include "json/writer.hpp"
#include "organise/organise_fixtures.hpp"
#include "organise/trash_home.hpp"
#include "platform/desktop/gio_trash.hpp"

namespace {

namespace fs = std::filesystem;
using pel::agents::BatchDeleteResult;
using pel::agents::FileOperationsAgent;
using pel::agents::GifItem;
using pel::organise_test::id_of;
using pel::organise_test::item;

// Passes every request on to the real Trash and remembers the paths.
class CountingTrash final : public pel::platform::Trash {
 public:
  std::expected<void, std::string> move_to_trash(const std::string& path) override {
    // Recorded before the call, so a request that the real Trash refuses is remembered as well.
    paths.push_back(path);
    return pel::platform::system_trash()->move_to_trash(path);
  }
  std::vector<std::string> paths;
};

// Fails every request without touching the file, which lets a test see how the agent words a Trash
// error.
class RefusingTrash final : public pel::platform::Trash {
 public:
  std::expected<void, std::string> move_to_trash(const std::string&) override {
    return std::unexpected(std::string("the volume has no Trash"));
  }
};

std::string make_file(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  const auto path = dir / name;
  // The stream is a temporary and closes at the end of this statement, so the content is written
  // before the path is returned. An existing file of that name is overwritten.
  std::ofstream(path) << "GIF89a";
  return path.string();
}

TEST(MoveToTrash, MovesARealFileIntoTheUsersTrash) {
  const auto& home = pel::organise_test::trash_home();
  const std::string path = make_file(home.library / "move", "cat.gif");
  ASSERT_TRUE(FileOperationsAgent(pel::platform::system_trash()).move_to_trash(path).has_value());
  EXPECT_FALSE(fs::exists(path));
  // The file and its .trashinfo record are stored separately. The unchanged name relies on no
  // other cat.gif being in this Trash, since a clash would be stored under a different name.
  EXPECT_TRUE(fs::exists(home.trash_files / "cat.gif"));
  EXPECT_TRUE(fs::exists(home.data / "Trash" / "info" / "cat.gif.trashinfo"));
}

TEST(MoveToTrash, ErrorTexts) {
  const auto& home = pel::organise_test::trash_home();
  const fs::path folder = home.library / "a folder";
  fs::create_directories(folder);
  const std::string missing = (home.library / "missing.gif").string();
  const std::string dangling = (home.library / "dangling.gif").string();
  // The link itself exists but its target does not, and it must give the same error as a missing
  // file. create_symlink throws if the link is already there, so the library has to start without
  // it.
  fs::create_symlink(missing, dangling);

  const FileOperationsAgent agent(pel::platform::system_trash());
  EXPECT_EQ(agent.move_to_trash(missing).error(), "File does not exist: " + missing);
  EXPECT_EQ(agent.move_to_trash(dangling).error(), "File does not exist: " + dangling);
  EXPECT_EQ(agent.move_to_trash(folder.string()).error(), "Path is not a file: " + folder.string());
  EXPECT_TRUE(fs::exists(folder));

  const std::string kept = make_file(home.library, "kept.gif");
  // The agent puts its own prefix before the reason given by the Trash, and the file stays in
  // place.
  EXPECT_EQ(FileOperationsAgent(std::make_shared<RefusingTrash>()).move_to_trash(kept).error(),
            "Failed to move file to trash: the volume has no Trash");
  EXPECT_TRUE(fs::exists(kept));
}

TEST(DuplicateDeletions, GoesOnAfterFailuresAndCountsGoneFilesAsDeleted) {
  const auto& home = pel::organise_test::trash_home();
  const fs::path dir = home.library / "batch";
  std::vector<GifItem> items{item(1, make_file(dir, "one.gif")), item(2, make_file(dir, "two.gif")),
                             item(3, (dir / "already-gone.gif").string()),
                             item(4, (dir / "sub").string())};
  // The folder must exist before the batch runs; otherwise item 4 would count as a file already
  // gone instead of failing.
  fs::create_directories(dir / "sub");
  items.push_back(item(1, make_file(dir, "same-id-later.gif")));  // never reached: first match wins

  const auto trash = std::make_shared<CountingTrash>();
  // Id 9 belongs to no item, and id 1 is asked for twice. The second time its file is gone, so it
  // is reported as deleted again without another Trash request.
  const std::vector ids{id_of(2), id_of(9), id_of(1), id_of(3), id_of(4), id_of(1)};
  const BatchDeleteResult result =
      process_duplicate_deletions(ids, items, FileOperationsAgent(trash));

  // Results follow the order of the requested ids, not that of the items, and repeats are kept.
  EXPECT_EQ(result.deleted_ids, (std::vector{id_of(2), id_of(1), id_of(3), id_of(1)}));
  ASSERT_EQ(result.failures.size(), 2u);
  EXPECT_EQ(result.failures[0].id, id_of(9));
  EXPECT_EQ(result.failures[0].error, "GIF not found");
  EXPECT_EQ(result.failures[1].id, id_of(4));
  EXPECT_EQ(result.failures[1].error, "Path is not a file: " + (dir / "sub").string());
  // Only the two files that were there went through the Trash, each once.
  EXPECT_EQ(trash->paths, (std::vector<std::string>{items[1].file_path, items[0].file_path}));
  EXPECT_TRUE(fs::exists(dir / "same-id-later.gif"));
}

TEST(DuplicateDeletions, JsonForm) {
  BatchDeleteResult result;
  result.deleted_ids = {id_of(1)};
  result.failures = {{id_of(2), "GIF not found"}};
  EXPECT_EQ(pel::json::to_compact(result),
            "{\"deleted_ids\":[\"" + id_of(1).to_string() + "\"],\"failures\":[{\"id\":\"" +
                id_of(2).to_string() + "\",\"error\":\"GIF not found\"}]}");
  // Empty lists are written as empty arrays, not left out.
  EXPECT_EQ(pel::json::to_compact(BatchDeleteResult{}), "{\"deleted_ids\":[],\"failures\":[]}");
}

}  // namespace
