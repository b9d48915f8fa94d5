#include "base/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os_error.hpp"

namespace pel::base {
namespace {

namespace fs = std::filesystem;

// Whole files of the sizes these tests write.
std::expected<std::string, FileError> read_all(const fs::path& path) {
  return read_file(path, {.max_bytes = 1 << 20});
}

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
  EXPECT_EQ(read_all(target).value(), "new content");
  EXPECT_EQ(names(), std::vector<std::string>{"library.json"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BaseFiles, AtomicWriteOfATextOfManySlicesArrivesWholeAndInOrder) {
  // Several of the writer's slices and a part of one, each byte telling its place.
  std::string text((3u << 20) + 5, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i / 4099) % 26);
  const fs::path target = dir_ / "library.json";
  ASSERT_TRUE(write_file_atomically(target, text));
  auto back = read_file(target, {.max_bytes = 4u << 20});
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == text);
  // The same text handed over in uneven pieces as it is made.
  ASSERT_TRUE(write_file_atomically_in_pieces(target, [&](const PutBytes& put) {
    for (std::size_t at = 0, n = 1; at < text.size(); at += n, n = n * 3 + 1) {
      put(std::string_view(text).substr(at, n));
    }
    return std::expected<void, FileError>();
  }));
  back = read_file(target, {.max_bytes = 4u << 20});
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == text);
}

TEST_F(BaseFiles, AtomicWriteWithoutReplaceKeepsTheExistingFile) {
  const fs::path target = dir_ / "a.gif";
  ASSERT_TRUE(write_file_atomically(target, "first", {.replace = false}));
  const auto second = write_file_atomically(target, "second", {.replace = false});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), FileError::system(EEXIST));
  EXPECT_EQ(read_all(target).value(), "first");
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
  // Bytes made as they are written: a failure after some are written (a full disk, say) is the
  // write's answer, and what was written goes with the temporary file.
  const auto half_made = write_file_atomically_in_pieces(target, [](const PutBytes& put) {
    put("half of the new");
    return std::expected<void, FileError>(std::unexpected(FileError::system(ENOSPC)));
  });
  ASSERT_FALSE(half_made);
  EXPECT_EQ(half_made.error(), FileError::system(ENOSPC));
  // A write the file system refuses part-way (here past a file size limit): the rest of the
  // pieces are not written, and the failure is the answer, though `produce` itself succeeds.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int pieces = 0;
  const auto refused = write_file_atomically_in_pieces(target, [&](const PutBytes& put) {
    for (; pieces < 5; ++pieces) put(std::string(40 * 1024, 'x'));
    return std::expected<void, FileError>();
  });
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(pieces, 5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), FileError::system(EFBIG));
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "kept.json"}));
  EXPECT_EQ(read_all(target).value(), "kept");
}

TEST_F(BaseFiles, TemporaryNamesAreRecognisable) {
  EXPECT_TRUE(is_atomic_write_temp_name(".gif-library-snapshot.json.tmp-a1B2c3D4e5F6"));
  EXPECT_FALSE(is_atomic_write_temp_name("gif-library-snapshot.json.tmp-a1B2c3D4e5F6"));
  EXPECT_FALSE(is_atomic_write_temp_name(".snapshot.json.tmp-short"));
  EXPECT_FALSE(is_atomic_write_temp_name(".snapshot.json"));
  // A long target name is cut in the temporary name, which stays a valid file name.
  const fs::path target = dir_ / (std::string(250, 'n') + ".png");
  ASSERT_TRUE(write_file_atomically(target, "png", {.mode = 0644, .durable = false}));
  EXPECT_EQ(read_all(target).value(), "png");
}

TEST_F(BaseFiles, StaleTemporaryFilesGoAndNothingElseDoes) {
  // Left by saves that were killed: they go.
  const std::vector<std::string> stale = {".library.json.tmp-abcdefABCD12",
                                          ".a.gif.tmp-000000000000"};
  for (const auto& name : stale) std::ofstream(dir_ / name) << "half a save";
  // A save still running holds its file locked: it stays.
  const std::string running = ".library.json.tmp-RunningSave1";
  std::ofstream(dir_ / running) << "being written";
  const Fd held(::open((dir_ / running).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held);
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  // Anything else stays, whatever its name: the user's files, names that only look alike, and a
  // link, FIFO or folder of that form (none of which a save makes), and what the link names.
  std::ofstream(dir_ / "outside.json") << "keep";
  fs::create_symlink(dir_ / "outside.json", dir_ / ".outside.json.tmp-LinkLinkLink");
  ASSERT_EQ(::mkfifo((dir_ / ".pipe.tmp-FifoFifoFifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / ".folder.tmp-FolderFolder");
  for (const char* name :
       {"library.json", ".library.json.tmp-short", "library.json.tmp-abcdefABCD12",
        ".library.json.tmp-abcdefABCD1!", ".library.json.tmp-abcdefABCD123"}) {
    std::ofstream(dir_ / name) << "keep";
  }
  // Nor is a link in the folder's own place followed.
  fs::create_directory_symlink(dir_, dir_ / "linked");
  EXPECT_EQ(remove_stale_atomic_write_temps(dir_ / "linked"), 0u);
  const auto kept = [&] {
    auto all = names();
    std::erase_if(all, [&](const std::string& n) { return std::ranges::count(stale, n) > 0; });
    return all;
  }();

  EXPECT_EQ(remove_stale_atomic_write_temps(dir_), stale.size());
  EXPECT_EQ(names(), kept);
  EXPECT_EQ(read_all(dir_ / "outside.json").value(), "keep");
  EXPECT_EQ(remove_stale_atomic_write_temps(dir_ / "missing"), 0u);
}

TEST_F(BaseFiles, SavesRunningDuringACleanUpKeepTheirTemporaryFiles) {
  // Each write keeps its temporary file locked until it is in place, so clean-ups that run all
  // the while never take one.
  std::atomic<bool> stop = false;
  std::thread cleaner([&] {
    while (!stop) remove_stale_atomic_write_temps(dir_);
  });
  int failed = 0;
  for (int i = 0; i < 300; ++i) {
    if (!write_file_atomically(dir_ / "library.json", std::to_string(i), {.durable = false}))
      ++failed;
  }
  stop = true;
  cleaner.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(read_all(dir_ / "library.json").value(), "299");
  EXPECT_EQ(names(), std::vector<std::string>{"library.json"});
}

TEST_F(BaseFiles, ReadsRefuseWhatIsNotARegularFileWithoutBlocking) {
  const fs::path fifo = dir_ / "pipe.webp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string text;
  } cases[] = {
      {fifo, "not a regular file"},         // opening or reading it would block
      {"/dev/zero", "not a regular file"},  // reading it would never end
      {dir_, os_error_text(EISDIR)},        // a folder says so
      {dir_ / "missing.gif", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto whole = read_all(c.path);
    ASSERT_FALSE(whole) << c.path;
    EXPECT_EQ(whole.error().text(), c.text) << c.path;
    const auto start = read_file_start(c.path, 10);
    ASSERT_FALSE(start) << c.path;
    EXPECT_EQ(start.error().text(), c.text) << c.path;
  }
  EXPECT_EQ(read_all(fifo).error(), FileError::not_regular());

  const std::string big(200'000, 'x');
  std::ofstream(dir_ / "big.gif", std::ios::binary) << big;
  EXPECT_EQ(read_all(dir_ / "big.gif").value(), big);
  std::ofstream(dir_ / "empty.gif", std::ios::binary).flush();
  EXPECT_EQ(read_all(dir_ / "empty.gif").value(), "");
}

TEST_F(BaseFiles, ReadsStopAtTheirStatedLimit) {
  const fs::path file = dir_ / "library.json";
  std::ofstream(file, std::ios::binary) << std::string(100, 'a') << 'b';
  EXPECT_EQ(read_file(file, {.max_bytes = 101}).value().size(), 101u);
  const auto over = read_file(file, {.max_bytes = 100});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), FileError::too_large(100));
  EXPECT_EQ(over.error().text(), "file is larger than 100 bytes");
  EXPECT_EQ(FileError::too_large(1ull << 30).text(), "file is larger than 1 GiB");
  EXPECT_EQ(FileError::too_large(50ull << 20).description(), "file is larger than 50 MiB");
  // Only the start, for readers that need no more.
  EXPECT_EQ(read_file_start(file, 3).value(), "aaa");
  EXPECT_EQ(read_file_start(file, 1000).value().size(), 101u);
  auto fd = open_for_reading(file);
  ASSERT_TRUE(fd);
  EXPECT_EQ(read_at(*fd, 99, 10).value(), "ab");
  EXPECT_EQ(read_at(*fd, 500, 10).value(), "");
}

TEST(BaseErrors, OsErrorTextsWithAndWithoutTheNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_description(13), "Permission denied");
}

}  // namespace
}  // namespace pel::base
