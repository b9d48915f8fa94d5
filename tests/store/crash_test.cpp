#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "agents/store/store_agent.hpp"
#include "json/reader.hpp"
#include "store_test_support.hpp"

namespace pel::agents {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// Generation g of a library: its query names g and its item count follows from g, so a file
// that mixed two generations, or was cut short, cannot pass for either.
std::size_t items_of(std::size_t g) { return 6000 + (g % 3) * 1500; }

const GifLibrarySnapshot& largest() {
  static const GifLibrarySnapshot s = [] {
    GifLibrarySnapshot doc;
    for (std::size_t i = 0; i < items_of(2); ++i) {
      GifItem item = GifItem::with_metadata(
          "/home/user/Pictures/Reactions/some folder/item-" + std::to_string(i) + ".gif",
          "item-" + std::to_string(i) + ".gif", static_cast<std::int64_t>(i), "item", 320, 240, 12,
          1200);
      item.preview_path = "/home/user/.local/share/Pel Loma/previews/" + std::to_string(i) + ".png";
      doc.gifs.push_back(std::move(item));
    }
    return doc;
  }();
  return s;
}

GifLibrarySnapshot generation(std::size_t g) {
  GifLibrarySnapshot s = largest();
  s.query = "generation " + std::to_string(g);
  s.gifs.resize(items_of(g));
  return s;
}

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::size_t generation_of(const GifLibrarySnapshot& s) {
  return std::stoul(s.query.substr(std::string_view("generation ").size()));
}

TEST(StoreCrash, KilledSavesLeaveTheOldOrTheNewDocument) {
  char tmpl[] = "/tmp/pel-store-crash-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const StoreAgent store{dir / "Pel Loma" / "gif-library-snapshot.json", false};
  ASSERT_TRUE(store.save(generation(0)));
  std::size_t last_seen = 0;
  (void)largest();  // built before the children fork, so that they spend their time saving
  std::mt19937 rng(1234);
  constexpr int kKills = 12;
  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    const ino_t inode_before = inode_of(store.path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves generations one after another until killed.
      for (std::size_t g = last_seen + 1;; ++g) {
        if (!store.save(generation(g))) ::_exit(3);
      }
    }
    // Wait for one finished save (each one renames a new file into place), then kill the child
    // at a random moment of the saves that follow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (inode_of(store.path) == inode_before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 150'000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";

    const std::string text = read_text(store.path);
    auto doc = json::from_text<GifLibrarySnapshot>(text);
    ASSERT_TRUE(doc) << "kill " << kill_no << ": " << doc.error();
    const std::size_t g = generation_of(*doc);
    EXPECT_GT(g, last_seen);
    EXPECT_EQ(doc->gifs.size(), items_of(g)) << "kill " << kill_no;
    EXPECT_EQ(text, json::to_indented(*doc));
    last_seen = g;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace pel::agents
