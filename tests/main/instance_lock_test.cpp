#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace pel::platform {
namespace {

namespace fs = std::filesystem;

struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "pel-lock-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() { fs::remove_all(path); }
};

// One holder at a time, whichever descriptor asks (a second program opens a file of its own);
// the lock goes with its holder and the file stays for the next one.
TEST(InstanceLock, OneHolderAtATimeAndReleasedWithItsOwner) {
  ScratchFolder scratch;
  const fs::path file = scratch.path / "Pel Loma" / "pel-loma.lock";
  {
    auto first = InstanceLock::acquire(file);
    ASSERT_TRUE(first) << first.error().text;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto second = InstanceLock::acquire(file);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, InstanceLock::Error::Kind::Held);

    InstanceLock moved = std::move(*first);  // the lock moves with its owner
    EXPECT_EQ(InstanceLock::acquire(file).error().kind, InstanceLock::Error::Kind::Held);
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(InstanceLock::acquire(file));
}

TEST(InstanceLock, AFolderThatCannotBeMadeMakesTheLibraryUnusable) {
  ScratchFolder scratch;
  const fs::path blocker = scratch.path / "file";
  {
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    std::fclose(f);
  }
  auto lock = InstanceLock::acquire(blocker / "Pel Loma" / "pel-loma.lock");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, InstanceLock::Error::Kind::Unusable);
  EXPECT_NE(lock.error().text.find("cannot create"), std::string::npos) << lock.error().text;
}

// Whatever keeps the lock from being taken in a usable folder may hide a copy that holds it, so
// it is told apart from a folder no copy can use, with the reason a user needs.
TEST(InstanceLock, AnythingButAFileInTheLocksPlaceBlocksIt) {
  ScratchFolder scratch;
  const fs::path file = scratch.path / "Pel Loma" / "pel-loma.lock";
  const fs::path elsewhere = scratch.path / "elsewhere.lock";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string why;
  };
  const Case cases[] = {
      {"folder", [&] { fs::create_directories(file); }, "a folder is in its place"},
      {"link to a file",
       [&] {
         std::FILE* f = std::fopen(elsewhere.c_str(), "w");
         std::fclose(f);
         fs::create_symlink(elsewhere, file);
       },
       "a symbolic link is in its place"},
      {"link to nothing", [&] { fs::create_symlink(scratch.path / "none", file); },
       "a symbolic link is in its place"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "something other than a file is in its place"},
  };
  for (const auto& c : cases) {
    fs::remove_all(scratch.path / "Pel Loma");
    fs::remove_all(elsewhere);
    fs::create_directories(file.parent_path());
    c.make();
    auto lock = InstanceLock::acquire(file);
    ASSERT_FALSE(lock) << c.name;
    EXPECT_EQ(lock.error().kind, InstanceLock::Error::Kind::Blocked) << c.name;
    EXPECT_EQ(lock.error().text,
              "the lock file " + file.string() + " cannot be taken (" + c.why + ")");
  }
  EXPECT_FALSE(fs::exists(scratch.path / "none"));  // no link was followed

  // Permissions stop only a user who is not root.
  if (::geteuid() == 0) return;
  fs::remove_all(scratch.path / "Pel Loma");
  fs::create_directories(file.parent_path());
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  fs::permissions(file, fs::perms::owner_read);
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    // A read-only folder with its lock file: locked read-only, and still one holder at a time.
    auto first = InstanceLock::acquire(file);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(InstanceLock::acquire(file).error().kind, InstanceLock::Error::Kind::Held);
  }
  fs::permissions(file.parent_path(), fs::perms::owner_all);
  fs::remove(file);
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(InstanceLock::acquire(file).error().kind, InstanceLock::Error::Kind::Blocked);
  // A folder whose entries cannot be reached holds no usable library.
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(InstanceLock::acquire(file).error().kind, InstanceLock::Error::Kind::Unusable);
  fs::permissions(file.parent_path(), fs::perms::owner_all);
}

}  // namespace
}  // namespace pel::platform
