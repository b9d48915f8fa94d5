// The agent-level operations find the application's folders under the application-support
// folder ($XDG_DATA_HOME here).

#include <gtest/gtest.h>

#include <cstdlib>

#include "agents/indexer/indexer_agent.hpp"
#include "agents/indexer/preview_lookup.hpp"
#include "agents/indexer/unindexed.hpp"
#include "agents/indexer/walk.hpp"
#include "support/media_fixtures.hpp"
#include "temp_dir.hpp"

namespace pel::agents {
namespace {

namespace fs = std::filesystem;

// Points XDG_DATA_HOME at a temporary folder for each test and puts the old state back afterwards,
// since the environment is shared by the whole process.
class ApplicationSupportFolder : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because setenv may invalidate the pointer from getenv. An empty
    // optional records that the variable was not set, so TearDown removes it instead of setting it
    // to an empty value.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    app = dir / "Pel Loma";
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  test::TempDir dir;
  std::string app;
  std::optional<std::string> saved_;
};

TEST_F(ApplicationSupportFolder, WalksSkipTheApplicationFoldersAndThePassRendersIntoThem) {
  const std::string library = dir / "library";
  fs::create_directories(library);
  fs::create_directories(app + "/imports");
  const auto gif = test::encode_gif({.width = 3, .height = 3, .frames = {{.delay_cs = 1}}}).bytes;
  test::write_file(library + "/a.gif", gif);
  test::write_file(app + "/imports/imported.gif", gif);
  fs::create_directory_symlink(app, library + "/app-link");  // never followed anyway

  IndexedFolder whole, inside;
  whole.path = dir.path().string();  // holds both the library and the application folder
  // The application folder is also given as a root of its own, so the skip has to hold for a
  // starting folder as well as for one met during a walk.
  inside.path = app;
  std::atomic<bool> cancel{false};
  testing::internal::CaptureStderr();
  const auto items = indexer::fast_scan_files(std::vector{whole, inside}, cancel);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(items);
  // imported.gif could be reached through the whole root, the symlink or the inside root; a single
  // item shows that none of them led to it.
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].file_path, library + "/a.gif");

  IndexerAgent agent;
  testing::internal::CaptureStderr();
  const auto done = indexer::index_unindexed_files(agent.cancel_flag, *items, {});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE((*done)[0].preview_path);
  EXPECT_EQ(fs::path(*(*done)[0].preview_path).parent_path(), fs::path(app) / "previews");

  // Loading fills a missing preview path from the file just rendered.
  std::vector<GifItem> loaded = *items;
  // The scan results were not changed by the indexing pass, so this copy starts without the
  // rendered path and has to get it from the lookup.
  indexer::populate_missing_preview_paths(loaded);
  EXPECT_EQ(loaded[0].preview_path, (*done)[0].preview_path);
}

}  // namespace
}  // namespace pel::agents
