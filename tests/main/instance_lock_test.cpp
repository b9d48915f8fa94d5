#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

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

TEST(InstanceLock, AFolderThatCannotBeMadeIsAFailureNotAHolder) {
  ScratchFolder scratch;
  const fs::path blocker = scratch.path / "file";
  {
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    std::fclose(f);
  }
  auto lock = InstanceLock::acquire(blocker / "Pel Loma" / "pel-loma.lock");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, InstanceLock::Error::Kind::Failed);
  EXPECT_NE(lock.error().text.find("cannot create"), std::string::npos) << lock.error().text;
}

}  // namespace
}  // namespace pel::platform
