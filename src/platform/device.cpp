/*
 * Finds a stable id for the machine and returns it as text, or nullopt when no step yields one. On
 * macOS read_device_record runs ioreg as a child process and passes the captured output to the
 * parser; elsewhere it reads the first line of the default machine-id file. The file reader and
 * the parser hold no platform checks, so both can be given sample input on either system.
 */
#include "platform/device.hpp"

#include <fstream>

#if defined(__APPLE__)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace pel::platform {
namespace {

// A fixed ASCII set, so the answer does not depend on the locale and negative char values are
// fine, unlike with std::isspace.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

#if defined(__APPLE__)
// Runs `ioreg` (found through the search path) with empty input; its output when it exits 0.
std::optional<std::string> run_ioreg() {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>("ioreg"), const_cast<char*>("-rd1"), const_cast<char*>("-c"),
                  const_cast<char*>("IOPlatformExpertDevice"), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "ioreg", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  // Reads to the end before waiting, because a child that fills the pipe would block while the
  // parent waits for it. The end is seen only because the parent has already closed its own write
  // end.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}
#endif

}  // namespace

std::optional<std::string> read_machine_id(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  const std::string_view id = trim(line);
  if (id.empty() || id == "uninitialized") return std::nullopt;
  return std::string(id);
}

std::optional<std::string> parse_ioreg_platform_uuid(std::string_view output) {
  while (!output.empty()) {
    const auto nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("IOPlatformUUID") == std::string_view::npos) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = line.substr(eq + 1);
    // From `"IOPlatformUUID" = "AB-12"` the value is first ` "AB-12"`; trimming comes before the
    // quote loops because they look only at the outermost characters.
    value = value.substr(0, value.find('='));
    value = trim(value);
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> read_device_record() {
#if defined(__APPLE__)
  auto output = run_ioreg();
  if (!output) return std::nullopt;
  return parse_ioreg_platform_uuid(*output);
#else
  return read_machine_id();
#endif
}

}  // namespace pel::platform
