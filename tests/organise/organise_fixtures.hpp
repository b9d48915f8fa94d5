#pragma once
// Small builders of library items for the organisation tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/models/gif_item.hpp"
#include "agents/models/uuid.hpp"

namespace pel::organise_test {

// The textbook edit distance, kept simple on purpose: the fast distances must give its answers.
inline std::size_t reference_levenshtein(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      cur[j] =
          std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// A deterministic id from a small number, so tests can name ids and make them collide.
inline agents::Uuid id_of(std::uint32_t n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[6] = 0x40;  // version 4
  bytes[8] = 0x80;  // variant
  bytes[12] = static_cast<std::uint8_t>(n >> 24);
  bytes[13] = static_cast<std::uint8_t>(n >> 16);
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return agents::Uuid(bytes);
}

inline agents::GifItem item(std::uint32_t id, std::string path, std::string file_name = {}) {
  agents::GifItem it;
  it.id = id_of(id);
  if (file_name.empty()) file_name = path.substr(path.find_last_of('/') + 1);
  it.file_path = std::move(path);
  it.file_name = std::move(file_name);
  it.title = it.file_name;
  it.file_type = "gif";
  return it;
}

}  // namespace pel::organise_test
