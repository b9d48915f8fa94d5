#include "platform/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace pel::platform {

void log_line(std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  const char* data = buffer.data();
  size_t left = buffer.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere else to report a failing standard error
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace pel::platform
