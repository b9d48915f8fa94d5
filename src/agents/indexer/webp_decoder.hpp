#pragma once
// WebP through libwebp: the canvas size from the container, and the first frame composed on the
// canvas (still files are their own first frame).

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "agents/indexer/rgba_image.hpp"

namespace pel::agents::indexer::webp {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Needs only the file's first chunks; a file cut off later still answers its size.
std::expected<Size, std::string> canvas_size(std::span<const std::uint8_t> file);

// The first frame as 8-bit RGBA on the full canvas, transparent where the frame leaves it.
std::expected<RgbaImage, std::string> first_frame(std::span<const std::uint8_t> file);

}  // namespace pel::agents::indexer::webp
