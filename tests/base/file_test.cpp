#include "base/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/os_error.hpp"

namespace pel::base {
namespace {

namespace fs = std::filesystem;

class BaseFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pel-base-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(BaseFiles, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "library.json";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  ASSERT_TRUE(write_file_atomically(target, "new content"));
  EXPECT_EQ(read_file(target).value(), "new content");
  EXPECT_EQ(names(), std::vector<std::string>{"library.json"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BaseFiles, AtomicWriteWithoutReplaceKeepsTheExistingFile) {
  const fs::path target = dir_ / "a.gif";
  ASSERT_TRUE(write_file_atomically(target, "first", {.replace = false}));
  const auto second = write_file_atomically(target, "second", {.replace = false});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), FileError::system(EEXIST));
  EXPECT_EQ(read_file(target).value(), "first");
  EXPECT_EQ(names(), std::vector<std::string>{"a.gif"});
}

TEST_F(BaseFiles, FailedAtomicWriteTouchesNothing) {
  const fs::path target = dir_ / "kept.json";
  ASSERT_TRUE(write_file_atomically(target, "kept"));
  // Renaming onto a folder fails after the temporary file was written.
  fs::create_directory(dir_ / "folder");
  const auto onto_folder = write_file_atomically(dir_ / "folder", "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().text(), os_error_text(EISDIR));
  // A missing folder fails before anything is created.
  const auto missing = write_file_atomically(dir_ / "missing" / "x.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().description(), "No such file or directory");
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "kept.json"}));
  EXPECT_EQ(read_file(target).value(), "kept");
}

TEST_F(BaseFiles, TemporaryNamesAreRecognisable) {
  EXPECT_TRUE(is_atomic_write_temp_name(".gif-library-snapshot.json.tmp-a1B2c3D4e5F6"));
  EXPECT_FALSE(is_atomic_write_temp_name("gif-library-snapshot.json.tmp-a1B2c3D4e5F6"));
  EXPECT_FALSE(is_atomic_write_temp_name(".snapshot.json.tmp-short"));
  EXPECT_FALSE(is_atomic_write_temp_name(".snapshot.json"));
  // A long target name is cut in the temporary name, which stays a valid file name.
  const fs::path target = dir_ / (std::string(250, 'n') + ".png");
  ASSERT_TRUE(write_file_atomically(target, "png", {.mode = 0644, .durable = false}));
  EXPECT_EQ(read_file(target).value(), "png");
}

TEST_F(BaseFiles, RegularOnlyReadsRefuseFifosWithoutBlocking) {
  const fs::path fifo = dir_ / "pipe.webp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto refused = read_file(fifo, {.regular_only = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "not a regular file");
  const auto folder = read_file(dir_, {.regular_only = true});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), FileError::not_regular());

  const auto missing = read_file(dir_ / "missing.gif");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  const std::string big(200'000, 'x');
  std::ofstream(dir_ / "big.gif", std::ios::binary) << big;
  EXPECT_EQ(read_file(dir_ / "big.gif", {.regular_only = true}).value(), big);
  std::ofstream(dir_ / "empty.gif", std::ios::binary).flush();
  EXPECT_EQ(read_file(dir_ / "empty.gif").value(), "");
}

TEST(BaseErrors, OsErrorTextsWithAndWithoutTheNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_description(13), "Permission denied");
}

}  // namespace
}  // namespace pel::base
