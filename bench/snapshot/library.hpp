/*
 * Builds a synthetic snapshot in memory from one seeded generator: folders first, since each
 * item's path starts with a folder's path, then items, tag colours and view preferences. The
 * timing helper is independent of it and keeps the shortest wall time of repeated calls, so a run
 * slowed by other load does not raise the result.
 */
#pragma once
// The generated library of the snapshot benchmarks, and their timing rule.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <random>
#include <string>

#include "agents/models/snapshot.hpp"

namespace pel::bench {

using agents::GifItem;
using agents::GifLibrarySnapshot;

// A library as a user of many years might have: nested folders, long names, tags, previews.
inline GifLibrarySnapshot make_library(std::size_t items) {
  // The seed is fixed and all draws share this generator, so adding or removing one shifts the
  // values drawn after it.
  std::mt19937_64 rng(7);
  const char* words[] = {"cat",   "dance", "party", "happy",  "reaction", "wave",     "mind",
                         "blown", "yes",   "no",    "thumbs", "up",       "facepalm", "smile"};
  auto word = [&] { return std::string(words[rng() % std::size(words)]); };
  GifLibrarySnapshot s;
  const std::size_t folders = 40;
  for (std::size_t f = 0; f < folders; ++f) {
    pel::agents::IndexedFolder folder;
    folder.id = pel::agents::Uuid::new_v4();
    folder.path = "/home/user/Pictures/Reactions/Collection " + std::to_string(f);
    folder.date_added = pel::agents::Timestamp(1'600'000'000 + static_cast<long>(f) * 86400, 0);
    folder.last_scan = pel::agents::Timestamp(1'700'000'000, 123'000'000);
    s.indexed_folders.push_back(folder);
  }
  s.gifs.reserve(items);
  for (std::size_t i = 0; i < items; ++i) {
    const std::string name =
        word() + "-" + word() + "-" + std::to_string(i) + (i % 5 == 0 ? ".webp" : ".gif");
    // Items go round the folders in turn: with 40 folders, item 83 lands in folder 3.
    const std::string path = s.indexed_folders[i % folders].path + "/" + word() + "/" + name;
    GifItem item = GifItem::with_metadata(
        path, name, static_cast<std::int64_t>(rng() % 8'000'000), name.substr(0, name.rfind('.')),
        static_cast<std::uint32_t>(200 + rng() % 400),
        static_cast<std::uint32_t>(150 + rng() % 300), static_cast<std::uint32_t>(1 + rng() % 120),
        static_cast<std::uint32_t>(rng() % 10'000));
    // The second part is a whole number of milliseconds, at most 999'000'000, so it stays below
    // one second.
    item.date_added = pel::agents::Timestamp(1'650'000'000 + static_cast<long>(i) * 37,
                                             static_cast<std::uint32_t>(rng() % 1000) * 1'000'000);
    // The count is drawn once, before the loop, giving 0 to 3 tags; the same word can come up
    // twice.
    for (std::size_t t = 0, n = rng() % 4; t < n; ++t) item.tags.push_back(word());
    if (i % 7 == 0) item.tags.push_back("favorite");
    item.usage_count = static_cast<std::int32_t>(rng() % 50);
    item.preview_path = "/home/user/.local/share/Pel Loma/previews/" + std::to_string(rng()) + "_" +
                        name.substr(0, name.rfind('.')) + ".png";
    item.has_transparency = rng() % 3 == 0;
    item.is_sticker = rng() % 20 == 0;
    s.gifs.push_back(std::move(item));
  }
  // The number keeps the keys distinct when a word repeats, so 30 entries result.
  for (int t = 0; t < 30; ++t) s.tag_colors[word() + std::to_string(t)] = "emoji:\u2b50";
  s.view_preferences["__library_default"] = {"grid", {"name", "size", "date"}};
  return s;
}

// The best of `rounds` runs, in ms. `release` frees a run's result outside the timed part.
inline double time_ms(
    int rounds, const std::function<void()>& f, const std::function<void()>& release = [] {}) {
  // Larger than any real run; returned unchanged when `rounds` is zero or negative.
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    release();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

}  // namespace pel::bench
