#pragma once

#include <optional>
#include <string>

namespace pel::agents::indexer {

// Whether the first frame, composed on its full canvas, has a pixel with alpha below 255: a first
// GIF frame smaller than the screen therefore counts as transparent. WebP names go through the
// WebP decoder, everything else through the GIF decoder, whose failures are logged. None when the
// file cannot be examined.
std::optional<bool> detect_transparency(const std::string& path);

}  // namespace pel::agents::indexer
