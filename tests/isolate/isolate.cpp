// pel_test_isolate <command> [args...]
// Runs one test process so that it leaves nothing behind: the command gets a fresh temporary
// folder as TMPDIR, this process adopts every process the command starts (WebKit's helpers,
// a session bus, the command runner), waits until they have all ended, stopping what is still
// there 60 s after the command, and then removes the folder. Exits with the command's status.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The processes this one has adopted or started and not yet reaped.
std::vector<pid_t> children() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');  // the name may hold spaces and brackets
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid()) out.push_back(static_cast<pid_t>(std::atol(line.c_str())));
  }
  return out;
}

void reap_all() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

pid_t command_pid = -1;

void forward(int signal) {
  if (command_pid > 0) ::kill(command_pid, signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <command> [args...]\n", argv[0]);
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (fs::path(base && *base ? base : "/tmp") / "pel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("pel_test_isolate: mkdtemp");
    return 2;
  }
  const fs::path folder = pattern;
  // Others may pass through (not list it), as through the system's temporary folder: a test
  // that drops its privileges still reaches the folders it made for that.
  ::chmod(folder.c_str(), 0711);
  ::setenv("TMPDIR", folder.c_str(), 1);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  command_pid = ::fork();
  if (command_pid == 0) {
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "pel_test_isolate: %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  if (command_pid < 0) {
    std::perror("pel_test_isolate: fork");
    return 2;
  }
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, forward);

  int status = 0;
  while (::waitpid(command_pid, &status, 0) < 0 && errno == EINTR) {
  }
  command_pid = -1;

  // Helpers end once the command has gone (their connections to it close); give them time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (reap_all(); !children().empty(); reap_all()) {
    if (std::chrono::steady_clock::now() > until) {
      for (const pid_t pid : children()) ::kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
