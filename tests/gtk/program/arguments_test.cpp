// The program's own options, on the built program: build-setting overrides are refused unless the
// end-to-end harness's --automation comes with them (accepted overrides are checked end to end),
// --help and --version print and end without a display or a session bus, and any other word is
// refused before anything is touched.

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"

extern char** environ;

namespace {

struct Printed {
  int status = -1;  // the exit status, or -1 when the program did not exit
  std::string out, err;
};

// Runs the program with `args` in the test's environment less the display and the session bus,
// so that anything that starts the program fails at once, with `env` ("NAME=VALUE") in place of
// the variables of those names, and gathers its standard output and error.
Printed run_without_desktop(const std::vector<std::string>& args,
                            std::vector<std::string> env = {}) {
  std::vector<std::string> words{PEL_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string_view var = *e;
    const auto replaced = [&](const std::string& v) {
      return var.starts_with(v.substr(0, v.find('=') + 1));
    };
    if (var.starts_with("DISPLAY=") || var.starts_with("WAYLAND_DISPLAY=") ||
        var.starts_with("DBUS_SESSION_BUS_ADDRESS=") || std::ranges::any_of(env, replaced))
      continue;
    envp.push_back(*e);
  }
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  int out[2], err[2];
  if (::pipe(out) != 0) return {};
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, PEL_PROGRAM, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  Printed printed;
  // Both streams at once, so that neither fills its pipe while the other is read.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&printed.out, &printed.err};
  for (int open = spawned == 0 ? 2 : 0; open > 0;) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  int wait_status = 0;
  if (spawned == 0 && ::waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
    printed.status = WEXITSTATUS(wait_status);
  return printed;
}

// Every file and folder below `folder`.
std::vector<std::filesystem::path> everything_below(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    found.push_back(entry.path());
  return found;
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

// As GApplication programs do: one line, the way to the help, status 2; no folder of the user's
// is made. Without a display a start that went on would fail soon, but not before its first
// folders were made.
TEST(ProgramArguments, UnknownWordsAreRefusedBeforeAnythingIsTouched) {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "pel-args-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directory(root / "home");
  const std::string see_help =
      "Run 'pel-loma --help' to see a full list of available command line options.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--bogus"}, "pel-loma: Unknown option --bogus\n" + see_help},
      {{"file.gif"}, "pel-loma: This program opens no files: file.gif\n" + see_help},
      {{"--automation", "--display", ":0"}, "pel-loma: Unknown option --display\n" + see_help},
  };
  for (const Case& c : cases) {
    const Printed printed = run_without_desktop(
        c.args, {"HOME=" + (root / "home").string(), "XDG_DATA_HOME=" + (root / "data").string(),
                 "XDG_CONFIG_HOME=" + (root / "config").string(),
                 "XDG_CACHE_HOME=" + (root / "cache").string()});
    EXPECT_EQ(printed.status, 2) << c.args.front();
    EXPECT_EQ(printed.err, c.err);
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(everything_below(root), std::vector<fs::path>{root / "home"}) << c.args.front();
  }
  fs::remove_all(root);
}

}  // namespace
