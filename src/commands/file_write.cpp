/*
 * Replaces a file through a temporary sibling and reads whole files, turning error numbers into
 * text. A write goes through create, write, fsync, close and rename in that order, and only the
 * rename touches the target. A failure after creation closes and removes the temporary file.
 */
#include "commands/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "agents/models/uuid.hpp"
#include "platform/file_read.hpp"

namespace pel::commands {

namespace {

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() { return std::exchange(fd, -1); }
};

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes) {
  // Stays in the target's folder, because rename cannot cross filesystems.
  std::filesystem::path temp = target;
  temp += ".tmp-" + agents::Uuid::new_v4().to_string();
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return std::unexpected(error_text(errno));
  // Takes the error by value, since close and unlink may overwrite errno.
  auto fail = [&](int error) -> std::expected<void, std::string> {
    ::close(out.release());
    ::unlink(temp.c_str());
    return std::unexpected(error_text(error));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take fewer bytes than asked: 4 of 10 leaves 6 for the next call, from offset 4.
    const ssize_t n = ::write(out.fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(out.fd) != 0) return fail(errno);
  // Released first, so the destructor does not close the number again, even when close fails.
  if (::close(out.release()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(error_text(error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(error_text(error));
  }
  return {};
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::unexpected(error_text(bytes.error()));
  return std::move(*bytes);
}

}  // namespace pel::commands
