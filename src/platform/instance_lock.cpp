#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/os_error.hpp"

namespace pel::platform {

std::expected<InstanceLock, InstanceLock::Error> InstanceLock::acquire(
    const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    return std::unexpected(Error{
        Error::Kind::Failed,
        "cannot create " + file.parent_path().string() + ": " + base::os_error_text(ec.value())});
  }
  base::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    return std::unexpected(Error{
        Error::Kind::Failed, "cannot open " + file.string() + ": " + base::os_error_text(errno)});
  }
  int rc;
  do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return std::unexpected(Error{Error::Kind::Held, file.string()});
    return std::unexpected(Error{
        Error::Kind::Failed, "cannot lock " + file.string() + ": " + base::os_error_text(error)});
  }
  return InstanceLock(std::move(fd));
}

}  // namespace pel::platform
