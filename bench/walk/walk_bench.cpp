// Folder-walk benchmark on a generated tree of 100,000 entries in 20 library folders (mostly
// small GIFs, some animated WebPs, other files, links, and a library folder nested in another),
// side by side with `find ... -iname '*.gif' -o -iname '*.webp'` over the same folders:
//   - fast_scan_files over all folders;
//   - the has_new_gifs walk with 100,000 known paths (nothing new: the whole tree is walked);
//   - the new-file refresh with 50,500 known items and 500 new files: the walk, then metadata,
//     preview and transparency of each new file from one decode.
//
//   bench_walk [tree folder] [--runs N]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agents/indexer/media_probe.hpp"
#include "agents/indexer/walk.hpp"
#include "bench/support/timing.hpp"
#include "support/media_fixtures.hpp"

namespace fs = std::filesystem;
using pel::agents::IndexedFolder;
using pel::bench::Clock;
using pel::bench::median_seconds;
using pel::bench::run_quietly;
namespace indexer = pel::agents::indexer;

namespace {

IndexedFolder library_folder(std::string path) {
  IndexedFolder folder;
  folder.path = std::move(path);
  return folder;
}

constexpr int kFolders = 20;
constexpr int kSubfolders = 10;
// Per sub-folder: 252 GIFs, 3 WebPs, 239 other files, 5 links = 499 entries; with the sub-folders
// themselves 5,000 entries a library folder, 100,000 in all.
constexpr int kGifs = 252, kWebps = 3, kOthers = 239, kLinks = 5;

void generate_tree(const fs::path& root) {
  const fs::path marker = root / "tree-complete";
  if (fs::exists(marker)) return;
  fs::remove_all(root);
  std::printf("generating the tree in %s ...\n", root.c_str());
  const auto gif =
      pel::test::encode_gif({.width = 16, .height = 16, .frames = {{.delay_cs = 5}, {.fill = 2}}})
          .bytes;
  const auto webp =
      pel::test::encode_animated_webp({.width = 8, .height = 8, .frames = {{.r = 1}, {.r = 90}}});
  const std::vector<std::uint8_t> other{'n', 'o', 't', 'e', '\n'};
  for (int f = 0; f < kFolders; ++f) {
    for (int s = 0; s < kSubfolders; ++s) {
      const fs::path sub = root / ("lib-" + std::to_string(f)) / ("sub-" + std::to_string(s));
      fs::create_directories(sub);
      for (int i = 0; i < kGifs; ++i) {
        pel::test::write_file(sub / ("clip-" + std::to_string(i) + (i % 10 ? ".gif" : ".GIF")),
                              gif);
      }
      for (int i = 0; i < kWebps; ++i) {
        pel::test::write_file(sub / ("anim-" + std::to_string(i) + ".webp"), webp);
      }
      for (int i = 0; i < kOthers; ++i) {
        pel::test::write_file(sub / ("other-" + std::to_string(i) + (i % 2 ? ".txt" : ".png")),
                              other);
      }
      for (int i = 0; i < kLinks; ++i) {
        fs::create_symlink(sub / ("clip-" + std::to_string(i + 1) + ".gif"),
                           sub / ("link-" + std::to_string(i) + ".gif"));
      }
    }
  }
  pel::test::write_file(marker, std::vector<std::uint8_t>{});
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root = fs::temp_directory_path() / "pel-bench-walk";
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      root = arg;
    }
  }
  generate_tree(root);
  std::vector<IndexedFolder> folders;
  for (int f = 0; f < kFolders; ++f) {
    folders.push_back(library_folder((root / ("lib-" + std::to_string(f))).string()));
  }
  folders.push_back(library_folder((root / "lib-0" / "sub-0").string()));  // nested library folder

  std::vector<std::string> find_args{"find"};
  for (const auto& f : folders) find_args.push_back(f.path);
  for (const char* a : {"-iname", "*.gif", "-o", "-iname", "*.webp"}) find_args.push_back(a);

  indexer::CancelFlag cancel{false};
  const auto managed = indexer::ManagedFolders::current();
  // Silence the walks' summary lines.
  const int saved_stderr = dup(2);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 2);

  std::vector<pel::agents::GifItem> items;
  run_quietly(find_args);  // warm the cache
  const double find_time = median_seconds(runs, [&] { run_quietly(find_args); });
  const double fast_time = median_seconds(
      runs, [&] { items = indexer::fast_scan_files(folders, cancel, managed).value(); });

  indexer::PathSet known;
  for (const auto& item : items) known.insert(item.file_path);
  for (int i = 0; known.size() < 100'000; ++i) {
    known.insert((root / "gone" / ("missing-" + std::to_string(i) + ".gif")).string());
  }
  bool any_new = true;
  const double has_new_time =
      median_seconds(runs, [&] { any_new = indexer::has_new_gifs(folders, known, managed); });

  // The refresh: 500 of the files are new to the library.
  indexer::PathSet library;
  for (std::size_t i = 500; i < items.size(); ++i) library.insert(items[i].file_path);
  const fs::path previews = root / "previews";
  std::size_t new_files = 0;
  double walk_part = 0;
  const double refresh_time = median_seconds(runs, [&] {
    fs::remove_all(previews);
    fs::create_directories(previews);
    const auto start = Clock::now();
    const auto fresh = indexer::find_new_files(folders, cancel, library, managed).value();
    walk_part = std::chrono::duration<double>(Clock::now() - start).count();
    new_files = fresh.size();
    for (const auto& entry : fresh) {
      indexer::MediaProbe probe(entry.path);
      (void)probe.metadata();
      (void)probe.generate_preview(previews.string());
      (void)probe.detect_transparency();
    }
  });
  dup2(saved_stderr, 2);
  fs::remove_all(previews);

  std::printf("tree: %d library folders (+1 nested), 100,000 entries, %zu supported files\n",
              kFolders, items.size());
  std::printf("  %-52s %8.1f ms\n", "find ... -iname '*.gif' -o -iname '*.webp'", find_time * 1e3);
  std::printf("  %-52s %8.1f ms  %.2fx find\n", "fast_scan_files", fast_time * 1e3,
              fast_time / find_time);
  std::printf("  %-52s %8.1f ms  %.2fx find  (answer: %s)\n",
              "has_new_gifs walk, 100,000 known paths", has_new_time * 1e3,
              has_new_time / find_time, any_new ? "true" : "false");
  std::printf("  %-52s %8.1f ms  (walk %.1f ms, %zu new files)\n",
              "new-file refresh, 500 new of the files", refresh_time * 1e3, walk_part * 1e3,
              new_files);
  return 0;
}
