#pragma once
// A decoded picture: 8-bit RGBA, rows top to bottom, no padding.

#include <cstdint>
#include <vector>

namespace pel::agents::indexer {

// Largest canvas a decoder allocates, in bytes (RGBA). A file that asks for more fails to decode
// instead of exhausting memory. A WebP decode counts every buffer it holds against it (the file's
// bytes, the canvas and the codec's), and all WebP decodes together hold at most this much
// (decode_budget.hpp).
inline constexpr std::uint64_t kCanvasByteLimit = 512ull * 1024 * 1024;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  // True when at least one pixel has an alpha value below 255.
  bool has_transparent_pixel() const;
};

}  // namespace pel::agents::indexer
