#pragma once
// The indexer's diagnostic lines, all under one component name.

#include <string>
#include <string_view>

#include "platform/log.hpp"

namespace pel::agents::indexer {

// One line "[IndexerAgent] " + message to standard error.
inline void log(std::string_view message) {
  std::string line = "[IndexerAgent] ";
  line.append(message);
  platform::log_line(line);
}

}  // namespace pel::agents::indexer
