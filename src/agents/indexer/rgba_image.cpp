#include "agents/indexer/rgba_image.hpp"

#include <bit>
#include <cstring>

namespace pel::agents::indexer {

bool RgbaImage::has_transparent_pixel() const {
  const std::uint8_t* p = pixels.data();
  const std::size_t count = pixels.size() / 4;
  static_assert(std::endian::native == std::endian::little, "alpha mask assumes little endian");
  // Eight pixels a step: AND the alpha bytes together and test once.
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t a, b, c, d;
    std::memcpy(&a, p + i * 4, 8);
    std::memcpy(&b, p + i * 4 + 8, 8);
    std::memcpy(&c, p + i * 4 + 16, 8);
    std::memcpy(&d, p + i * 4 + 24, 8);
    constexpr std::uint64_t kAlpha = 0xFF000000FF000000ull;  // little-endian RGBA pairs
    if ((a & b & c & d & kAlpha) != kAlpha) return true;
  }
  for (; i < count; ++i) {
    if (p[i * 4 + 3] != 0xFF) return true;
  }
  return false;
}

}  // namespace pel::agents::indexer
