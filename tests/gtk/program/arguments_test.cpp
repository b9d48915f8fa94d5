// The program's own options, on the built program: build-setting overrides are refused unless the
// end-to-end harness's --automation comes with them (accepted overrides are checked end to end),
// and --help and --version print and end without a display or a session bus.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/process.hpp"

extern char** environ;

namespace {

struct Printed {
  int status = -1;  // the exit status, or -1 when the program did not exit
  std::string out;
};

// Runs the program with `args` in the test's environment less the display and the session bus,
// so that anything that starts the program fails at once, and gathers its standard output.
Printed run_without_desktop(const std::vector<std::string>& args) {
  std::vector<std::string> words{PEL_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string_view var = *e;
    if (var.starts_with("DISPLAY=") || var.starts_with("WAYLAND_DISPLAY=") ||
        var.starts_with("DBUS_SESSION_BUS_ADDRESS="))
      continue;
    envp.push_back(*e);
  }
  envp.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, PEL_PROGRAM, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Printed printed;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    printed.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int wait_status = 0;
  if (spawned == 0 && ::waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
    printed.status = WEXITSTATUS(wait_status);
  return printed;
}

TEST(ProgramArguments, HelpAndVersionPrintAndEndWithoutStartingTheProgram) {
  const std::string usage = run_without_desktop({"--help"}).out;
  EXPECT_TRUE(usage.starts_with("Usage:\n  pel-loma [OPTION…]\n")) << usage;
  EXPECT_NE(usage.find("  -h, --help"), std::string::npos) << usage;
  EXPECT_NE(usage.find("  --version"), std::string::npos) << usage;
  const std::string version = "pel-loma 1.26.22\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--help"}, usage},
      {{"-h"}, usage},
      {{"--version"}, version},
      {{"--version", "--help"}, usage},  // the help wins, wherever it stands
      {{"--automation", "--set", "giphy_api_base=http://127.0.0.1:9", "--version"}, version},
      {{"--set", "x=1", "--help"}, usage},  // before the options are checked
  };
  for (const Case& c : cases) {
    const Printed printed = run_without_desktop(c.args);
    EXPECT_EQ(printed.status, 0) << c.args.front();
    EXPECT_EQ(printed.out, c.out) << c.args.front();
  }
  // The word after --set is its value: the program goes on to refuse the override as ever.
  const Printed value = run_without_desktop({"--set", "--help"});
  EXPECT_EQ(value.status, 2);
  EXPECT_EQ(value.out, "");
}

TEST(ProgramArguments, SetOverridesAreRefusedWithoutAutomationAndCheckedWithIt) {
  const std::string program = PEL_PROGRAM;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--set", "giphy_api_base=http://127.0.0.1:9"},
       "pel-loma: --set is accepted only together with --automation\n"},
      {{"--set", "giphy_api_base=http://127.0.0.1:9", "--set", "feedback_base=x"},
       "pel-loma: --set is accepted only together with --automation\n"},
      {{"--automation", "--set", "no_such_setting=1"},
       "pel-loma: unknown build setting: no_such_setting\n"},
      {{"--set", "giphy_api_base", "--automation"}, "pel-loma: --set takes NAME=VALUE\n"},
      {{"--automation", "--set"}, "pel-loma: --set takes NAME=VALUE\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto exit = pel::platform::run_process(argv, pel::platform::Stdio::CaptureStderr);
    ASSERT_TRUE(exit.has_value()) << exit.error();
    EXPECT_FALSE(exit->signaled) << c.message;
    EXPECT_EQ(exit->code, 2) << c.message;
    EXPECT_EQ(exit->stderr_text, c.message);
  }
}

}  // namespace
