/*
 * Runs real programs to check how exit codes, signals, error output and time limits are reported,
 * and how the launchers show a file or folder. For Linux, a script named xdg-open is put first on
 * PATH and logs its arguments, which the tests compare with the expected file URI. A reveal asks
 * the file manager's service on the session bus first and opens the containing folder when no
 * answer comes, so tests point it at a bus that does not exist or at one of their own. Programs
 * meant to outlive a time limit write down their process ids, so that the test can end them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/desktop_launcher.hpp"
#include "platform/launcher.hpp"
#include "platform/process.hpp"
#include "support/fake_file_manager.hpp"

namespace pel::platform {
namespace {

namespace fs = std::filesystem;

// A file that does not exist reads as an empty text, which the tests use to see that no opener was
// started.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RunProcess, ReportsExitCodesSignalsAndStandardError) {
  auto ok = run_process({"sh", "-c", "exit 0"}, Stdio::Discard);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->success());

  auto failed = run_process({"sh", "-c", "echo oops >&2; exit 3"}, Stdio::CaptureStderr);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->describe(), "exit status: 3");
  EXPECT_EQ(failed->stderr_text, "oops\n");

  // The shell kills itself ($$ is its own id), so the process ends by a signal and has no exit
  // code to report.
  auto killed = run_process({"sh", "-c", "kill -9 $$"}, Stdio::Discard);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->describe(), "signal: 9");

  // A program that cannot be started is an error, while one that ran and failed, as above, is a
  // value with a status.
  auto missing = run_process({"/nonexistent/tool"}, Stdio::Discard);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// A program that adds its process id to `pid_file` and then sleeps for a minute.
std::vector<std::string> sleeper(const fs::path& pid_file) {
  // exec puts sleep in the shell's place under the same id, so the id written down is the one to
  // kill. Appending lets several sleepers share a file.
  return {"sh", "-c", "echo $$ >> '" + pid_file.string() + "'; exec sleep 60"};
}

// Ends every sleeper whose id is in `pid_file`, and removes the file.
void stop_sleepers(const fs::path& pid_file) {
  std::istringstream ids(read_file(pid_file));
  // Reading stops at the first thing that is not a number, here the end of the file; a missing
  // file ends no process.
  for (int pid = 0; ids >> pid;) ::kill(pid, SIGKILL);
  fs::remove(pid_file);
}

TEST(RunProcess, TimeLimitLeavesASlowProgramRunningAndKeepsTheStatusOfAQuickOne) {
  const fs::path pid_file =
      fs::temp_directory_path() / ("pel-sleeper-" + std::to_string(::getpid()));
  // Capturing is the hard case: the sleeper keeps its error stream open for the whole minute, so
  // reading that stream to its end would overrun the 300 ms limit.
  for (const Stdio stdio : {Stdio::Discard, Stdio::CaptureStderr, Stdio::Inherit}) {
    auto slow = run_process(sleeper(pid_file), stdio, std::chrono::milliseconds(300));
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->still_running);
    EXPECT_FALSE(slow->success());
    EXPECT_EQ(slow->describe(), "still running");
  }
  stop_sleepers(pid_file);

  // The limit is only an upper bound: a program that ends early gives the same status and error
  // text as one run without a limit.
  auto quick = run_process({"sh", "-c", "echo oops >&2; exit 3"}, Stdio::CaptureStderr,
                           std::chrono::seconds(60));
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->still_running);
  EXPECT_EQ(quick->describe(), "exit status: 3");
  EXPECT_EQ(quick->stderr_text, "oops\n");
  EXPECT_FALSE(run_process({"/nonexistent/tool"}, Stdio::Discard, std::chrono::seconds(1)));
}

TEST(FileUri, PercentEncodesEverythingButUnreservedAndSlash) {
  // Encoding goes byte by byte: ä is the two bytes C3 A4 in UTF-8 and becomes %C3%A4. The percent
  // sign itself becomes %25, so that the "%f" in the name is not taken for an escape.
  EXPECT_EQ(file_uri("/a b/c\"d'e%f/ä.gif"), "file:///a%20b/c%22d%27e%25f/%C3%A4.gif");
  EXPECT_EQ(file_uri("/plain-name_1.~/x"), "file:///plain-name_1.~/x");
}

TEST(MacosLauncherArgv, PathIsOneArgumentAndNeverAnOption) {
  EXPECT_EQ(macos_open_folder_argv("/Users/me/My GIFs"),
            (std::vector<std::string>{"open", "/Users/me/My GIFs"}));
  // A relative path with a leading dash gets "./" in front, or open would read it as an option.
  // Absolute paths begin with a slash and stay as they are, quotes included, since no shell parses
  // them.
  EXPECT_EQ(macos_reveal_argv("-a Finder.gif"),
            (std::vector<std::string>{"open", "-R", "./-a Finder.gif"}));
  EXPECT_EQ(macos_reveal_argv("/x/it's \"here\".gif"),
            (std::vector<std::string>{"open", "-R", "/x/it's \"here\".gif"}));
}

// A stand-in for xdg-open on PATH that records its arguments, one per line.
class RecordingOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pel-opener-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "bin");
    log_ = dir_ / "calls.txt";
    std::ofstream script(dir_ / "bin" / "xdg-open");
    // One line is appended for an argument, so the log shows both how often the opener ran and
    // whether a path was split. The exit status comes from PEL_OPENER_STATUS, or is 0 when that is
    // not set.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log_.string()
           << "'; done\nexit ${PEL_OPENER_STATUS:-0}\n";
    // Closed before it is used: this writes out the buffer, and Linux refuses to execute a file
    // that is still open for writing.
    script.close();
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
    // Kept as a copy, since changing the variable may invalidate the pointer that getenv returned.
    // TearDown() puts it back for the tests that follow.
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("PEL_OPENER_STATUS");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path log_;
  std::string old_path_;
};

TEST_F(RecordingOpener, OpenFolderPassesOneFileUri) {
  LinuxLauncher launcher({.use_file_manager_service = false, .opener = "xdg-open"});
  // The space, quotes and ampersand would break the name apart if it passed through a shell; the
  // log must still hold a single line.
  const fs::path folder = dir_ / "My \"GIFs\" & more";
  fs::create_directories(folder);
  ASSERT_TRUE(launcher.open_folder(folder.string()));
  EXPECT_EQ(read_file(log_), file_uri(folder.string()) + "\n");
}

TEST_F(RecordingOpener, RevealFallsBackToTheFolderAndReportsTheStatus) {
  // No session bus: the file manager service cannot answer, so the folder is opened.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The text is copied before the variable is changed. Afterwards the pointer serves only to tell
  // whether the variable was set, so that the end of the test restores it or removes it again.
  const std::string saved_bus = bus ? bus : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  LinuxLauncher launcher;
  const fs::path file = dir_ / "a b.gif";
  std::ofstream(file) << "GIF89a";
  auto exit = launcher.reveal(file.string(), Stdio::Discard);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success());
  EXPECT_EQ(read_file(log_), file_uri(dir_.string()) + "\n");

  // A missing file starts nothing and answers as a failed reveal.
  exit = launcher.reveal((dir_ / "missing.gif").string(), Stdio::Discard);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->describe(), "exit status: 1");
  // The log still has the one line of the first reveal; as the opener appends, another start would
  // have added a second.
  EXPECT_EQ(read_file(log_), file_uri(dir_.string()) + "\n");

  ::setenv("PEL_OPENER_STATUS", "4", 1);
  // The opener's own exit status is passed on, so a caller can tell a failed fallback from a shown
  // folder.
  exit = launcher.reveal(file.string(), Stdio::Discard);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->describe(), "exit status: 4");
  if (bus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

// The file manager's service on a bus of the test's own: its answer in time shows the file and
// opens nothing; one that does not come within the limit counts as no file manager, and the
// folder opens instead.
TEST_F(RecordingOpener, RevealWaitsForTheFileManagerOnlyWithinItsLimit) {
  const fs::path file = dir_ / "a b.gif";
  std::ofstream(file) << "GIF89a";
  struct Case {
    const char* name;
    std::chrono::milliseconds answer_delay;
    bool opens_folder;
  };
  for (const Case& c : {Case{"answers at once", std::chrono::milliseconds(0), false},
                        Case{"answers too late", std::chrono::minutes(10), true}}) {
    // Removes the log of the case before, as the opener only appends. On the first pass there is
    // none, which is not an error.
    fs::remove(log_);
    pel::test::FakeFileManager file_manager(c.answer_delay);
    ASSERT_TRUE(file_manager.ready()) << file_manager.error();
    LinuxLauncher launcher(
        {.bus_address = file_manager.address(), .file_manager_limit = std::chrono::seconds(1)});
    const auto started = std::chrono::steady_clock::now();
    auto exit = launcher.reveal(file.string(), Stdio::Discard);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(exit) << c.name;
    EXPECT_TRUE(exit->success()) << c.name;
    // The service got the file's own URI in both cases, so in the late one it is only the answer
    // that is missing. The fallback then opens the folder, not the file.
    EXPECT_EQ(file_manager.shown(), std::vector<std::string>{file_uri(file.string())}) << c.name;
    EXPECT_EQ(read_file(log_), c.opens_folder ? file_uri(dir_.string()) + "\n" : "") << c.name;
    if (c.opens_folder) {
      EXPECT_GE(waited, std::chrono::seconds(1)) << c.name;
      EXPECT_LT(waited, std::chrono::minutes(5)) << c.name;  // not the file manager's answer
    }
  }
}

// An opener that keeps running (a file manager in the foreground) has shown the folder: the
// reveal answers success at the limit and leaves it running.
TEST_F(RecordingOpener, OpenerStillRunningAtItsLimitCountsAsShown) {
  const fs::path pid_file = dir_ / "opener.pid";
  const fs::path slow = dir_ / "bin" / "slow-open";
  std::ofstream(slow) << "#!/bin/sh\necho $$ >> '" << pid_file.string() << "'\nexec sleep 60\n";
  fs::permissions(slow, fs::perms::owner_all);
  const fs::path file = dir_ / "c.gif";
  std::ofstream(file) << "GIF89a";
  LinuxLauncher launcher({.use_file_manager_service = false,
                          .opener = slow.string(),
                          .opener_limit = std::chrono::milliseconds(500)});
  auto exit = launcher.reveal(file.string(), Stdio::Discard);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success());
  EXPECT_TRUE(launcher.open_folder(dir_.string()));
  std::istringstream ids(read_file(pid_file));
  // Two ids: the reveal and the folder opening each started the opener, and both came back while
  // it was still running.
  EXPECT_EQ(std::distance(std::istream_iterator<int>(ids), std::istream_iterator<int>()), 2);
  // Has to happen before TearDown() removes the folder, since the ids are read from a file in it.
  stop_sleepers(pid_file);
}

TEST(LinuxLauncher, MissingOpenerIsAStartFailure) {
  LinuxLauncher launcher({.use_file_manager_service = false, .opener = "/nonexistent/xdg-open"});
  auto r = launcher.open_folder("/");
  ASSERT_FALSE(r);
  // Only checks that there is a reason, without fixing its wording.
  EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace pel::platform
