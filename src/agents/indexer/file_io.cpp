/*
 * Opens files behind an owning descriptor and reads regular ones whole, with failures returned as
 * text.
 */
#include "agents/indexer/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/app_dirs.hpp"

namespace pel::agents::indexer {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // release() leaves the other object at -1, so just one of the two closes the descriptor.
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<UniqueFd, std::string> open_for_reading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(platform::os_error_text(errno));
  return UniqueFd(fd);
}

std::expected<std::vector<std::uint8_t>, std::string> read_regular_file(const std::string& path) {
  auto fd = open_for_reading(path);
  if (!fd) return std::unexpected(fd.error());
  struct stat info;
  // Testing the open descriptor, not the path, ties the check to the very file that is read.
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(platform::os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // A read into no space returns 0 and would pass for the end. A 10-byte file thus fills its
    // buffer, gets 64 KiB more, reads 0 and is cut back to 10.
    if (filled == bytes.size()) bytes.resize(bytes.size() + 64 * 1024);  // the file grew
    const ssize_t got = ::read(fd->get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::os_error_text(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace pel::agents::indexer
