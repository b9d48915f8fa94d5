#pragma once
// WebP through libwebp: the canvas size from the container, and the first frame composed on the
// canvas (still files are their own first frame).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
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

// Up to n bytes of the file at an offset (fewer where it ends), or the read's error text.
using ReadAt =
    std::function<std::expected<std::string, std::string>(std::uint64_t offset, std::size_t n)>;

// The first frame of a file of `file_size` bytes, reading only what it needs: up to the end of
// the first animation frame (ANMF) or of the still image's data (VP8, VP8L), found from the
// container's chunk headers alone; the whole file (refused past the canvas limit) when those
// bytes give no frame. Where first_frame gives a frame for the whole file, this is that frame;
// it may also give one where a chunk after the first frame is damaged.
std::expected<RgbaImage, std::string> first_frame_read(const ReadAt& read_at,
                                                       std::uint64_t file_size);

// How many bytes from the file's start its first frame needs; none when the file is no RIFF WebP
// container or its chunks cannot be followed to a frame.
std::expected<std::optional<std::uint64_t>, std::string> first_frame_end(const ReadAt& read_at);

// first_frame of a file's first bytes, their container size set to what they hold, so that they
// read as a complete file whose frames end there.
std::expected<RgbaImage, std::string> first_frame_of_start(std::string start);

}  // namespace pel::agents::indexer::webp
