/*
 * Gives each test its own folder tree and environment and undoes both afterwards. The fixture
 * points the data and home variables into a new temporary folder and restores them before deleting
 * it, while free functions read, write and inspect files there. Environment and standard error
 * belong to the whole process, so tests using these helpers must not run at the same time in
 * threads of one process.
 */
#pragma once
// A temporary application-support folder (XDG_DATA_HOME) for one test, and capture of the
// diagnostic lines written to standard error.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace pel::agents::testing {

namespace fs = std::filesystem;

// A missing file gives an empty string, the same as an empty one, so tests check existence
// separately where it matters.
inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of the statement, so the text is in the file when
  // the function returns.
  std::ofstream(p, std::ios::binary) << text;
}

inline unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file type and keeps the permission and special bits: 0100600 becomes 0600.
  return st.st_mode & 07777;
}

// Runs `f` with standard error going to a file; answers the lines written.
inline std::vector<std::string> capture_stderr(const std::function<void()>& f) {
  char name[] = "/tmp/pel-stderr-XXXXXX";
  const int fd = ::mkstemp(name);
  // Keeps a second descriptor for the real standard error, so it can be put back after `f` has
  // run.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  f();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fd);
  std::istringstream in(read_text(name));
  ::unlink(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class AppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pel-store-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    base_ = root_ / "data";
    fs::create_directories(base_);
    for (const char* var : {"XDG_DATA_HOME", "HOME"}) {
      const char* v = std::getenv(var);
      // Copies the value, since later changes to the environment may invalidate the pointer;
      // nullopt records a variable that was not set.
      saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", base_.c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [var, value] : saved_) {
      if (value) {
        ::setenv(var.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(var.c_str());
      }
    }
    // With an error code, a failed cleanup does not throw out of TearDown.
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  const fs::path& base() const { return base_; }
  const fs::path& root() const { return root_; }
  fs::path snapshot_in(const std::string& app_dir) const {
    return base_ / app_dir / "gif-library-snapshot.json";
  }

 private:
  fs::path root_;
  fs::path base_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pel::agents::testing
