#pragma once
// PNG files of RGBA pictures, encoded in memory and written atomically (base/file.hpp), so a
// failure never leaves a partial file under the target's name.

#include <expected>
#include <string>

#include "agents/indexer/rgba_image.hpp"

namespace pel::agents::indexer {

// zlib level 6 with no row filter: the usual default level, and filters buy little on the flat
// colours of GIF frames while costing a pass over every row.
inline constexpr int kPngCompressionLevel = 6;

// The whole PNG file in memory (8-bit RGBA, no row filter, zlib at `level`), or the encoder's
// error.
std::expected<std::string, std::string> encode_png(const RgbaImage& image,
                                                   int level = kPngCompressionLevel);

std::expected<void, std::string> write_png_atomically(const std::string& path,
                                                      const RgbaImage& image,
                                                      int level = kPngCompressionLevel);

}  // namespace pel::agents::indexer
