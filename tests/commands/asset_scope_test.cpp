/*
 * Checks which paths the page may load. The path comparison is tested alone first, then a scope is
 * built from a state with one indexed folder, one item outside it and one application folder, and
 * asked about paths inside and outside these.
 */
#include "main/asset_scope.hpp"

#include <gtest/gtest.h>

#include "commands/harness.hpp"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;

TEST(PathWithin, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool within;
  };
  const Case cases[] = {
      {"/lib/a/x.gif", "/lib/a", true}, {"/lib/a/x.gif", "/lib/a/", true},
      {"/lib/a", "/lib/a", true},       {"/lib/ab/x.gif", "/lib/a", false},
      {"/lib/x.gif", "/lib/a", false},  {"/lib/a/x.gif", "", false},
      {"/lib/a/x.gif", "lib/a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(main::path_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}

TEST(AssetScope, ServesLibraryAndApplicationFilesOnly) {
  Harness h;
  const fs::path lib = h.dir() / "lib";
  const fs::path app = h.dir() / "app";
  fs::create_directories(lib);
  fs::create_directories(app / "previews");
  {
    // The guard ends with this block, so the snapshot is unlocked again before the scope is asked.
    auto snapshot = h.state().snapshot.lock();
    agents::IndexedFolder folder;
    folder.path = lib.string();
    snapshot->indexed_folders = {folder};
    auto loose = agents::GifItem::create((h.dir() / "loose" / "x.gif").string(), "x.gif", 1, "x");
    loose.preview_path = (h.dir() / "elsewhere" / "p.png").string();
    snapshot->gifs = {loose};
  }
  // The harness owns the state, so the pointer's deleter does nothing; `h`, declared first,
  // outlives the scope.
  auto shared = std::shared_ptr<commands::AppState>(&h.state(), [](commands::AppState*) {});
  const auto scope = main::make_asset_scope(shared, {app});
  EXPECT_TRUE(scope(lib / "sub" / "a.gif"));
  EXPECT_TRUE(scope(app / "previews" / "p.png"));
  EXPECT_TRUE(scope(h.dir() / "loose" / "x.gif"));      // named by an item
  EXPECT_TRUE(scope(h.dir() / "elsewhere" / "p.png"));  // an item's preview
  // An item opens its own file, not the folder around it.
  EXPECT_FALSE(scope(h.dir() / "loose" / "y.gif"));
  EXPECT_FALSE(scope("/etc/passwd"));
  // "library-other" begins with the letters "lib" but is another path component.
  EXPECT_FALSE(scope(h.dir() / "library-other" / "a.gif"));
}

}  // namespace
}  // namespace pel::testing
