#pragma once
// The commands a test writes to a stand-in's standard input, one a line, read on the stand-in's
// main loop.

#include <glib.h>
#include <unistd.h>

#include <string>

namespace stand_in {

// Reads what `fd` holds and calls `line(text)` for each whole line; at the end of the input (the
// test closed it, or it failed) quits `loop`. Answers the fd watch's verdict.
template <typename Line>
gboolean read_lines(gint fd, GMainLoop* loop, std::string& pending, Line&& line) {
  char buffer[256];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  pending.append(buffer, static_cast<std::size_t>(n));
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    const std::string text = pending.substr(0, end);
    pending.erase(0, end + 1);
    line(text);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace stand_in
