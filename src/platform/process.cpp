/*
 * Both run_process() overloads feed one routine that spawns a child, drains its standard error if
 * that is captured, then reaps it and turns the wait status into a ProcessExit. One absolute
 * deadline, fixed before the spawn, covers both phases, so time spent reading shortens what is
 * left for the wait. When it passes, the child is not killed: a detached thread takes over the
 * reaping and the caller gets the error text read so far.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <thread>

#include "base/fd.hpp"
#include "base/os_error.hpp"

extern char** environ;

namespace pel::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Ties the spawn actions to a scope so that the early returns in run() release them too. A copy
// would destroy the same actions twice.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

// Milliseconds left until `deadline` for poll(): -1 without one, 0 once it has passed.
int poll_timeout(const Deadline& deadline) {
  if (!deadline) return -1;
  // Rounded up: 0.3 ms left gives 1, whereas 0 would tell wait_child() that the deadline had
  // already passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Reads standard error until it ends; false when the deadline came first.
bool read_stderr(int fd, std::string& out, const Deadline& deadline) {
  char buffer[4096];
  for (;;) {
    if (deadline) {
      const int timeout = poll_timeout(deadline);
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return false;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // End of file and a failed read both end the capture and keep the text so far. End of file
      // needs every copy of the write end closed, so a grandchild that inherited it prolongs the
      // reading.
      return true;
    }
  }
}

// Waits for the child to end; false when the deadline came first (the child is not reaped).
std::expected<bool, std::string> wait_child(pid_t pid, int& status, const Deadline& deadline) {
  if (!deadline) {
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return std::unexpected(base::os_error_description(errno));
    }
    return true;
  }
  // A process descriptor turns readable when the child ends; where the kernel has none, the
  // child is looked at every 10 ms.
  const base::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    // Looked at before the clock, so a child that has already ended is reported as such even if
    // reading used up the whole limit.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return std::unexpected(base::os_error_description(errno));
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) return false;
    if (pidfd) {
      pollfd p{pidfd.get(), POLLIN, 0};
      ::poll(&p, 1, timeout);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout, 10)));
    }
  }
}

std::expected<ProcessExit, std::string> run(const std::vector<std::string>& argv, Stdio stdio,
                                            const Deadline& deadline) {
  if (argv.empty()) return std::unexpected("no program given");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow from `argv`, which outlives the spawn; the cast only satisfies the C
  // signature.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  FileActions fa;
  base::Fd err_read, err_write;
  if (stdio != Stdio::Inherit) {
    posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (stdio == Stdio::CaptureStderr) {
      int fds[2];
      // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2 makes on
      // descriptor 2 loses the flag and stays open.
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
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected(base::os_error_description(rc));
  // While the parent still held its write end, the read below would never see end of file.
  err_write.reset();

  ProcessExit exit;
  // Drained before waiting: a child blocked on a full pipe could not exit. Without a capture
  // `err_read` is empty and this phase counts as done.
  bool ended = !err_read || read_stderr(err_read.get(), exit.stderr_text, deadline);
  int status = 0;
  if (ended) {
    auto waited = wait_child(pid, status, deadline);
    if (!waited) return std::unexpected(waited.error());
    ended = *waited;
  }
  if (!ended) {
    // Left to run; a thread of its own waits for it so that it leaves no zombie behind.
    std::thread([pid] {
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    exit.still_running = true;
    return exit;
  }
  // Only ended children are reported here, so two cases suffice: on Linux a status of 256 is exit
  // code 1, and 9 is death by signal 9.
  if (WIFSIGNALED(status)) {
    exit.signaled = true;
    exit.code = WTERMSIG(status);
  } else {
    exit.code = WEXITSTATUS(status);
  }
  return exit;
}

}  // namespace

std::string ProcessExit::describe() const {
  // Tested first because `code` is still 0 then and would read as "exit status: 0".
  if (still_running) return "still running";
  return (signaled ? "signal: " : "exit status: ") + std::to_string(code);
}

std::expected<ProcessExit, std::string> run_process(const std::vector<std::string>& argv,
                                                    Stdio stdio) {
  return run(argv, stdio, std::nullopt);
}

std::expected<ProcessExit, std::string> run_process(const std::vector<std::string>& argv,
                                                    Stdio stdio, std::chrono::milliseconds limit) {
  return run(argv, stdio, Clock::now() + limit);
}

}  // namespace pel::platform
