#pragma once
// Small builders of library items for the organisation tests.

#include <cstdint>
#include <optional>
#include <string>

#include "agents/models/gif_item.hpp"
#include "agents/models/uuid.hpp"

namespace pel::organise_test {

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
