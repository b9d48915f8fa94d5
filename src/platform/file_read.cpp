/*
 * Reads a file through plain descriptor calls into a string that grows as needed, taking fstat's
 * size only as a first guess.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pel::platform {
namespace {

// Closes the descriptor on every path out.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::string, int> read_whole_file(const std::filesystem::path& path) {
  const Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = in.fd;
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  std::string bytes;
  std::size_t size = 0;
  // One byte beyond the reported size leaves room for the read that returns 0: a 10-byte file gets
  // 11 bytes and needs no second allocation unless it grew meanwhile. A reported size of 0, as
  // files under /proc have, starts at 4096.
  const std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  for (;;) {
    if (bytes.size() == size) {
      // Room without zero-filling: read() writes it before anything reads it.
      bytes.resize_and_overwrite(std::max(want, bytes.size() * 2),
                                 [](char*, std::size_t n) { return n; });
    }
    const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace pel::platform
