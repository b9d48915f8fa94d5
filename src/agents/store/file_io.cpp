/*
 * Does the store's file work: whole-file reads, atomic replacement, and the creation and check of
 * the data folder. System errors come back as text rather than as exceptions. A replacement goes
 * through a temporary file in the target's own folder, so that folder must exist before a write.
 */
#include "agents/store/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.hpp"
#include "platform/app_dirs.hpp"
#include "platform/file_read.hpp"

namespace pel::agents::store {
namespace {

std::string last_error() { return platform::os_error_text(errno); }

// Closes the descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    // A negative number from a failed open or mkstemp is held too, and is not closed.
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, answering the error of close itself (a late write error on some file systems).
  int close() {
    const int r = ::close(fd_);
    // Forgotten even when close failed: the number may soon belong to another open file, which a
    // second close in the destructor would hit.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

bool world_writable(const std::filesystem::path& dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::unexpected(platform::os_error_text(bytes.error()));
  return std::move(*bytes);
}

std::expected<void, std::string> check_data_folder(const std::filesystem::path& dir) {
  if (!world_writable(dir.parent_path())) return {};
  struct stat st {};
  // A folder that cannot be looked at, such as one not made yet, passes; create_data_folder
  // therefore checks again after its mkdir.
  if (::lstat(dir.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    return std::unexpected("Refusing data folder " + base::path_to_utf8(dir) +
                           ": it is a symbolic link");
  }
  if (st.st_uid != ::geteuid()) {
    return std::unexpected("Refusing data folder " + base::path_to_utf8(dir) +
                           ": it belongs to another user");
  }
  return {};
}

std::expected<void, std::string> create_data_folder(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat existing {};
  if (::stat(dir.c_str(), &existing) == 0) {
    if (!S_ISDIR(existing.st_mode)) return std::unexpected(platform::os_error_text(ENOTDIR));
    return check_data_folder(dir);
  }
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    // Parents come first, since mkdir makes one level only; the first failure ends the whole
    // chain.
    if (auto st = create_data_folder(parent); !st) return st;
  }
  const mode_t mode = world_writable(parent) ? 0700 : 0777;
  // An entry that appeared since the first stat is let through here and judged by the next steps.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(last_error());
  if (auto st = check_data_folder(dir); !st) return st;
  struct stat info {};
  // After EEXIST the entry may be a plain file or a link that leads nowhere; stat follows links,
  // so only a real folder at the end passes.
  if (::stat(dir.c_str(), &info) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(info.st_mode)) return std::unexpected(platform::os_error_text(ENOTDIR));
  return {};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes) {
  // A bare file name has no parent, so "." stands in. For "lib/a.json" the template is
  // "lib/.a.json.tmp-XXXXXX"; sharing the folder keeps the rename within one file system.
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  std::string temp = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  // mkstemp creates the file exclusively with mode 0600.
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return std::unexpected(last_error());
  // Takes the error number as an argument because unlink may itself change errno.
  const auto fail = [&](int error_number) -> std::expected<void, std::string> {
    ::unlink(temp.c_str());
    return std::unexpected(platform::os_error_text(error_number));
  };
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // One write may take only part: of 10000 bytes with 4096 taken, p moves on by 4096 and 5904 are
  // left. Empty input skips the loop and yields an empty file.
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The content has to be on disk before the rename; otherwise a crash could leave the new name on
  // a file with missing data.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Closed before the rename, so that a late write error still leaves the old file in place.
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk only with the folder.
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // By now `path` already has the new content, so a folder that cannot be opened or flushed is not
  // reported as a failure.
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

}  // namespace pel::agents::store
