#pragma once
// The command runner as a child of the test: its standard input and output on pipes, its
// environment the test's own with the given entries set over it.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pel::test {

struct RunnerProcess {
  pid_t pid = -1;   // -1 when it did not start
  int input = -1;   // the runner's standard input, to write to
  int output = -1;  // its standard output, to read from
};

// Starts `program` with `args` and `env` over the test's environment. Standard error goes to
// `diagnostics` when one is given, else to the test's own.
RunnerProcess start_runner(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::filesystem::path& diagnostics = {});

// Waits for `pid` to end: its exit status, -1 when a signal ended it.
int wait_for_exit(pid_t pid);

}  // namespace pel::test
