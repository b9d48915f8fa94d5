#pragma once
// The indexer's diagnostic lines, all under one component name.

#include <string>
#include <string_view>

#include "platform/log.hpp"

namespace pel::agents::indexer {

namespace detail {
inline thread_local std::string* log_capture = nullptr;
}  // namespace detail

// One line "[IndexerAgent] " + message to standard error, or into the capture of this thread.
inline void log(std::string_view message) {
  std::string line = "[IndexerAgent] ";
  line.append(message);
  if (detail::log_capture != nullptr) {
    detail::log_capture->append(line).push_back('\n');
    return;
  }
  platform::log_line(line);
}

// While it lives, this thread's indexer lines are kept in `into` (each ending in a line feed)
// instead of being written, so that work done ahead on a worker can have its lines written
// later, in the order the items are reported.
class LogCapture {
 public:
  explicit LogCapture(std::string& into) : previous_(detail::log_capture) {
    detail::log_capture = &into;
  }
  ~LogCapture() { detail::log_capture = previous_; }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  std::string* previous_;
};

// Writes lines kept by a LogCapture, one write per line as log() does.
inline void write_captured(std::string_view lines) {
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    platform::log_line(lines.substr(0, end));
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
}

}  // namespace pel::agents::indexer
