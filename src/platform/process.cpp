#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.hpp"
#include "base/os_error.hpp"

extern char** environ;

namespace pel::platform {

namespace {

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

std::string ProcessExit::describe() const {
  return (signaled ? "signal: " : "exit status: ") + std::to_string(code);
}

std::expected<ProcessExit, std::string> run_process(const std::vector<std::string>& argv,
                                                    Stdio stdio) {
  if (argv.empty()) return std::unexpected("no program given");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  FileActions fa;
  base::Fd err_read, err_write;
  if (stdio != Stdio::Inherit) {
    posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (stdio == Stdio::CaptureStderr) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(base::os_error_description(errno));
      err_read.reset(fds[0]);
      err_write.reset(fds[1]);
      posix_spawn_file_actions_adddup2(&fa.actions, err_write.get(), STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&fa.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
  }

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &fa.actions, nullptr, args.data(), environ);
  if (rc != 0) return std::unexpected(base::os_error_description(rc));
  err_write.reset();

  ProcessExit exit;
  if (err_read) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(err_read.get(), buffer, sizeof buffer);
      if (n > 0) {
        exit.stderr_text.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(base::os_error_description(errno));
  }
  if (WIFSIGNALED(status)) {
    exit.signaled = true;
    exit.code = WTERMSIG(status);
  } else {
    exit.code = WEXITSTATUS(status);
  }
  return exit;
}

}  // namespace pel::platform
