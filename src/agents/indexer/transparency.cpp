/*
 * Checks one file's transparency through a temporary MediaProbe set to skip metadata.
 */
#include "agents/indexer/transparency.hpp"

#include "agents/indexer/media_probe.hpp"

namespace pel::agents::indexer {

std::optional<bool> detect_transparency(const std::string& path) {
  return MediaProbe(path, {.metadata = false, .first_frame = true}).detect_transparency();
}

}  // namespace pel::agents::indexer
