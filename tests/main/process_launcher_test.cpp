#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/desktop_launcher.hpp"
#include "platform/launcher.hpp"
#include "platform/process.hpp"

namespace pel::platform {
namespace {

namespace fs = std::filesystem;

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

  auto killed = run_process({"sh", "-c", "kill -9 $$"}, Stdio::Discard);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->describe(), "signal: 9");

  auto missing = run_process({"/nonexistent/tool"}, Stdio::Discard);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(FileUri, PercentEncodesEverythingButUnreservedAndSlash) {
  EXPECT_EQ(file_uri("/a b/c\"d'e%f/ä.gif"), "file:///a%20b/c%22d%27e%25f/%C3%A4.gif");
  EXPECT_EQ(file_uri("/plain-name_1.~/x"), "file:///plain-name_1.~/x");
}

TEST(MacosLauncherArgv, PathIsOneArgumentAndNeverAnOption) {
  EXPECT_EQ(macos_open_folder_argv("/Users/me/My GIFs"),
            (std::vector<std::string>{"open", "/Users/me/My GIFs"}));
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
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log_.string()
           << "'; done\nexit ${PEL_OPENER_STATUS:-0}\n";
    script.close();
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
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
  const fs::path folder = dir_ / "My \"GIFs\" & more";
  fs::create_directories(folder);
  ASSERT_TRUE(launcher.open_folder(folder.string()));
  EXPECT_EQ(read_file(log_), file_uri(folder.string()) + "\n");
}

TEST_F(RecordingOpener, RevealFallsBackToTheFolderAndReportsTheStatus) {
  // No session bus: the file manager service cannot answer, so the folder is opened.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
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
  EXPECT_EQ(read_file(log_), file_uri(dir_.string()) + "\n");

  ::setenv("PEL_OPENER_STATUS", "4", 1);
  exit = launcher.reveal(file.string(), Stdio::Discard);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->describe(), "exit status: 4");
  if (bus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

TEST(LinuxLauncher, MissingOpenerIsAStartFailure) {
  LinuxLauncher launcher({.use_file_manager_service = false, .opener = "/nonexistent/xdg-open"});
  auto r = launcher.open_folder("/");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace pel::platform
