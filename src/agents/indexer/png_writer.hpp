#pragma once
// PNG files of RGBA pictures, encoded in memory and written atomically (base/file.hpp), so a
// failure never leaves a partial file under the target's name.

#include <expected>
#include <string>

#include "agents/indexer/rgba_image.hpp"

namespace pel::agents::indexer {

// zlib level 1 with no row filter. Measured on first frames of flat, photo-like and grainy GIFs
// (bench/commands): level 1 encodes 5 to 6 times faster than level 6 for files about a quarter
// larger (19.4% of the raw RGBA against 15.7%); level 2 gains under 3% for 5% more time, and
// levels 3 to 5 take 1.5 to 2.5 times as long for 9 to 15% smaller files. Previews are a cache
// the library makes thousands of at once and the web view reads locally, where the wait matters
// more than the disk space, and inflating costs the same at every level. Row filters buy little
// on the palette colours of GIF frames while costing a pass over every row.
inline constexpr int kPngCompressionLevel = 1;

// The whole PNG file in memory (8-bit RGBA, no row filter, zlib at `level`), or the encoder's
// error.
std::expected<std::string, std::string> encode_png(const RgbaImage& image,
                                                   int level = kPngCompressionLevel);

std::expected<void, std::string> write_png_atomically(const std::string& path,
                                                      const RgbaImage& image,
                                                      int level = kPngCompressionLevel);

}  // namespace pel::agents::indexer
