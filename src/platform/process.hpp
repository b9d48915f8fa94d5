#pragma once
// Starting a helper program with an argument vector (never through a shell) and waiting for it,
// without a limit or for a bounded time.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace pel::platform {

enum class Stdio {
  Inherit,        // the child shares the program's standard input, output and error
  Discard,        // input empty; output and error captured and dropped
  CaptureStderr,  // input empty; output dropped; error captured into ProcessExit::stderr_text
};

struct ProcessExit {
  bool signaled = false;  // ended by a signal rather than by exiting
  int code = 0;           // the exit code, or the signal number when signaled
  std::string stderr_text;
  // The time limit of the wait passed first: the program was left running (and is reaped when
  // it ends); `signaled` and `code` say nothing then.
  bool still_running = false;

  bool success() const { return !still_running && !signaled && code == 0; }
  // "exit status: 1", "signal: 9" or "still running".
  std::string describe() const;
};

// Starts argv[0] (looked up on PATH when it holds no "/") with `argv` and waits for it. Fails only
// when the program cannot be started; the error is the system's description.
std::expected<ProcessExit, std::string> run_process(const std::vector<std::string>& argv,
                                                    Stdio stdio);

// The same, waiting at most `limit` (standard error included) for the program to end; a program
// still running then is left to run and answers `still_running`.
std::expected<ProcessExit, std::string> run_process(const std::vector<std::string>& argv,
                                                    Stdio stdio, std::chrono::milliseconds limit);

}  // namespace pel::platform
