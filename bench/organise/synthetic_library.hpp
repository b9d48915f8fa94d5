#pragma once
// Synthetic libraries for the organisation benchmarks: realistic titles, file names and tags
// (about 5% of items with non-ASCII text), metadata spread like a real collection.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "agents/models/gif_item.hpp"

namespace pel::bench {

struct LibraryShape {
  std::size_t items = 100'000;
  double non_ascii_share = 0.05;
  double exact_copy_share = 0.02;      // items that repeat another item's metadata
  std::size_t equal_size_cluster = 0;  // this many items with one size and one set of metadata
  std::uint32_t seed = 12345;
};

std::vector<agents::GifItem> synthetic_library(const LibraryShape& shape);

// File names as people keep them: camera and screen-recording names, words with separators,
// numbered and "copy" variants, and typos of one another.
std::vector<std::string> realistic_file_names(std::size_t count, std::uint32_t seed);

}  // namespace pel::bench
