// The one writer of the library: what it saves, what stays in memory when the save fails, and
// what runs while it still holds the library.

#include "commands/library_change.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/harness.hpp"
#include "commands/providers.hpp"
#include "json/writer.hpp"

namespace pel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commands::Answer;
using commands::LockRank;
namespace lock_order = commands::lock_order;

agents::GifItem item(const std::string& title) {
  return agents::GifItem::create("/l/" + title + ".gif", title + ".gif", 10, title);
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Saves fail: the snapshot's folder would have to be made inside a regular file. Answers the
// store's own text for that failure.
std::string break_store(Harness& h) {
  const fs::path blocker = h.dir() / "blocker";
  std::ofstream(blocker) << "x";
  auto store = h.state().store.lock();
  store->path = blocker / "snapshot.json";
  return store->save(agents::GifLibrarySnapshot{}).error();
}

bool both_held() {
  return lock_order::held(LockRank::Snapshot) == 1 && lock_order::held(LockRank::Store) == 1;
}

TEST(ChangeLibrary, SavesTheChangedLibraryAndRunsSavedWithBothLocksHeld) {
  Harness h;
  h.state().snapshot.lock()->gifs = {item("a")};
  bool held_in_change = false, held_after_save = false;
  std::string saved_file;
  const Answer<int> answer = commands::change_library(
      h.state(),
      [&](agents::GifLibrarySnapshot& library) {
        held_in_change = both_held();
        library.gifs.push_back(item("b"));
        return 7;
      },
      [&](const agents::GifLibrarySnapshot&) {
        held_after_save = both_held();
        saved_file = file_text(h.snapshot_file());
      });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 7);
  EXPECT_TRUE(held_in_change);
  EXPECT_TRUE(held_after_save);
  EXPECT_EQ(saved_file, pel::json::to_indented(*h.state().snapshot.lock()));
  EXPECT_EQ(lock_order::held(LockRank::Snapshot) + lock_order::held(LockRank::Store), 0);
}

TEST(ChangeLibrary, ARefusedChangeSavesNothing) {
  Harness h;
  bool after_save = false;
  const Answer<void> answer = commands::change_library(
      h.state(),
      [](agents::GifLibrarySnapshot&) -> Answer<void> { return std::unexpected("Not here"); },
      [&](const agents::GifLibrarySnapshot&) { after_save = true; });
  EXPECT_EQ(answer, Answer<void>(std::unexpected("Not here")));
  EXPECT_FALSE(after_save);
  EXPECT_FALSE(fs::exists(h.snapshot_file()));
}

TEST(ChangeLibrary, AFailedSaveKeepsTheChangeInMemoryAndAnswersTheStoreText) {
  Harness h;
  const std::string store_error = break_store(h);
  ASSERT_FALSE(store_error.empty());
  bool after_save = false;
  const auto answer = commands::change_library(
      h.state(), [](agents::GifLibrarySnapshot& library) { library.gifs.push_back(item("kept")); },
      [&](const agents::GifLibrarySnapshot&) { after_save = true; });
  EXPECT_EQ(answer, Answer<void>(std::unexpected(store_error)));
  EXPECT_FALSE(after_save);
  ASSERT_EQ(h.state().snapshot.lock()->gifs.size(), 1u);
  EXPECT_EQ(h.state().snapshot.lock()->gifs[0].title, "kept");
}

TEST(ReplaceLibrary, AFailedSaveOrARefusalLeavesMemoryAsItWas) {
  Harness h;
  h.state().snapshot.lock()->gifs = {item("before")};
  agents::GifLibrarySnapshot next;
  next.gifs = {item("after")};
  const auto refuse = [](const agents::GifLibrarySnapshot&) -> Answer<agents::GifLibrarySnapshot> {
    return std::unexpected("Refused");
  };
  EXPECT_EQ(commands::replace_library(h.state(), refuse), Answer<void>(std::unexpected("Refused")));

  const std::string store_error = break_store(h);
  bool after_save = false;
  const auto answer = commands::replace_library(
      h.state(),
      [&](const agents::GifLibrarySnapshot&) { return Answer<agents::GifLibrarySnapshot>(next); },
      [&](const agents::GifLibrarySnapshot&) { after_save = true; });
  EXPECT_EQ(answer, Answer<void>(std::unexpected(store_error)));
  EXPECT_FALSE(after_save);
  ASSERT_EQ(h.state().snapshot.lock()->gifs.size(), 1u);
  EXPECT_EQ(h.state().snapshot.lock()->gifs[0].title, "before");
}

// A settings change hands the provider its key without waiting for a provider request under way
// (each may hold the registry for 15 s) while it holds the library; the provider takes the key of
// the settings saved last before its next request.
TEST(ChangeLibrary, ASettingsChangeDoesNotWaitForAProviderRequest) {
  Harness h;
  std::optional<commands::Locked<agents::ExternalApiRegistry>::Guard> registry =
      h.state().registry.lock();  // a request under way
  for (const char* key : {"NEWKEY", "  "}) {
    auto update = h.start("update_app_settings", {{"settings", {{"giphy_api_key", key}}}});
    ASSERT_EQ(update.wait_for(2min), std::future_status::ready) << key;
    EXPECT_TRUE(update.get().ok);
  }
  EXPECT_EQ(value_of(h.invoke("get_app_settings"))["giphy_api_key"], "  ");

  registry.reset();
  // The blank key of the last settings leaves the provider unconfigured; the one before it
  // would not.
  EXPECT_EQ(value_of(h.invoke("get_external_provider_status"))[0]["configured"], false);
  auto update = h.start("update_app_settings", {{"settings", {{"giphy_api_key", "NEWKEY"}}}});
  ASSERT_EQ(update.wait_for(2min), std::future_status::ready);
  EXPECT_EQ(value_of(h.invoke("get_external_provider_status"))[0]["configured"], true);
}

}  // namespace
}  // namespace pel::testing
